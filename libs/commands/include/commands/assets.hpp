#pragma once

// The page's assets, compiled into the program by the build (cmake/EmbedAssets.cmake, from
// ui/), each stored gzip-compressed and served from memory by its path. Every shell serves
// them the same way:
//
//   const Response r = serve_url(BridgeHost::webkit_gtk, "saydeck://app/index.html");
//   // r.status == 200, r.mime == "text/html", r.body holds the document
//
// A path is served only as it is written in the table: no decoding, no query, no
// normalisation, case-sensitive. Anything else ("/", "/index.html?x=1", "/%69ndex.html",
// "//index.html", "/assets/../index.html", "/INDEX.HTML") is not found.

#include "commands/bridge.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace saydeck {

struct Asset {
  std::string_view path;                     // as served, from "/"
  std::string_view mime;                     // the exact Content-Type
  std::span<const unsigned char> compressed; // gzip
  std::size_t size;                          // once decompressed
};

// Every embedded asset.
[[nodiscard]] std::span<const Asset> assets();

// The asset served at exactly `path`, or null.
[[nodiscard]] const Asset* find_asset(std::string_view path);

// The asset's bytes, decompressed, or why they could not be: "damaged asset {path}: {zlib's
// reason}". Only a broken build gives that.
[[nodiscard]] tl::expected<std::string, std::string> asset_bytes(const Asset& asset);

// An answer to a request for a page asset.
struct Response {
  int status;              // 200, 404, or 500 for a damaged asset
  std::string_view reason; // "OK", "Not Found", "Internal Server Error"
  std::string_view mime;   // the asset's type; "text/plain" otherwise
  std::string body;        // the asset; empty otherwise
};

// Serves the asset at `path` (a path as in the table, from "/").
[[nodiscard]] Response serve(std::string_view path);

// Serves a request for `url`: an asset of the host's origin, or not found.
[[nodiscard]] Response serve_url(BridgeHost host, std::string_view url);

} // namespace saydeck
