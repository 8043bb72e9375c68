/*
 * Serves files built into the program: finds one by its path, unpacks its gzip data with zlib and
 * wraps the result as an HTTP-style response. A full address goes through serve_url, which cuts
 * off the app's origin and hands the path to serve; an unknown address or path gives 404, and data
 * that does not unpack to its recorded size gives 500 with the reason as the body. Nothing
 * unpacked is kept, so each request unpacks again.
 */
#include "commands/assets.hpp"

#include "embedded_asset.hpp"

#include <algorithm>
#include <limits>

#define ZLIB_CONST
#include <zlib.h>

namespace saydeck {
namespace {

// Ends a zlib stream however its use ends.
class Inflater {
public:
  Inflater() { m_ok = inflateInit2(&m_stream, 16 + MAX_WBITS) == Z_OK; } // gzip only
  ~Inflater() {
    if (m_ok) {
      inflateEnd(&m_stream);
    }
  }
  // zlib's internal state points back at its z_stream, so a copied stream would not work and would
  // be ended twice.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  [[nodiscard]] bool ok() const { return m_ok; }
  z_stream& stream() { return m_stream; }

private:
  z_stream m_stream{};
  bool m_ok = false;
};

Response not_found() {
  return {404, "Not Found", "text/plain", {}};
}

} // namespace

std::span<const Asset> assets() {
  return embedded::table();
}

const Asset* find_asset(std::string_view path) {
  const auto all = assets();
  const auto found =
      std::find_if(all.begin(), all.end(), [path](const Asset& a) { return a.path == path; });
  return found != all.end() ? &*found : nullptr;
}

tl::expected<std::string, std::string> asset_bytes(const Asset& asset) {
  const auto damaged = [&asset](std::string_view reason) {
    return tl::unexpected("damaged asset " + std::string(asset.path) + ": " + std::string(reason));
  };
  // zlib counts input and output in uInt, so a larger size would be cut by the casts below.
  constexpr std::size_t LIMIT = std::numeric_limits<uInt>::max();
  if (asset.compressed.size() > LIMIT || asset.size > LIMIT) {
    return damaged("too large");
  }
  Inflater inflater;
  if (!inflater.ok()) {
    return damaged("zlib did not start");
  }
  // One pass into a buffer of the recorded size: more data than that, or less, is damage.
  std::string bytes(asset.size, '\0');
  z_stream& s = inflater.stream();
  s.next_in = asset.compressed.data();
  s.avail_in = static_cast<uInt>(asset.compressed.size());
  s.next_out = reinterpret_cast<Bytef*>(bytes.data());
  s.avail_out = static_cast<uInt>(bytes.size());
  // Recorded size 100: 120 bytes of data fill the buffer and give Z_BUF_ERROR with avail_out 0,
  // while 80 bytes reach Z_STREAM_END with total_out 80.
  const int status = inflate(&s, Z_FINISH);
  if (status == Z_STREAM_END) {
    if (s.total_out != asset.size) {
      return damaged("shorter than recorded");
    }
    if (s.avail_in != 0) {
      return damaged("data after its end");
    }
  } else if (status == Z_BUF_ERROR) {
    return damaged(s.avail_out == 0 ? "longer than recorded" : "cut short");
  } else {
    return damaged(s.msg != nullptr ? s.msg : "not a gzip stream");
  }
  return bytes;
}

Response serve(std::string_view path) {
  const Asset* asset = find_asset(path);
  if (asset == nullptr) {
    return not_found();
  }
  auto bytes = asset_bytes(*asset);
  if (!bytes) {
    return {500, "Internal Server Error", "text/plain", std::move(bytes.error())};
  }
  return {200, "OK", asset->mime, std::move(*bytes)};
}

Response serve_url(BridgeHost host, std::string_view url) {
  if (!is_app_url(host, url)) {
    return not_found();
  }
  return serve(url.substr(app_origin(host).size()));
}

} // namespace saydeck
