#pragma once

// URLs as the joke-line client's WinHTTP transport takes them: parsed strictly, a redirect's
// Location resolved against the URL it answered, and the proxy that the usual environment
// variables name for a URL. libcurl does this itself; here it is plain text work, so it is
// built and tested on every platform. WinHttpCrackUrl is no stand-in for parse_url: Wine's,
// which the tests run, takes "http://h?q" for the host "h?q" and the port "8a" for 8, reads
// no bracketed IPv6 address, and fails an ftp URL as it fails text that is no URL at all.

#include "goof_transport.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace appcore::detail {

struct Url {
  std::string text; // as named in failures
  bool secure = false;
  std::string host; // as written, an IPv6 address in its brackets
  std::uint16_t port = 0;
  std::string target; // path and query, as the request line carries them
};

// `text` as a URL this client can request. Anything else is a builder error: one naming no
// URL for text that isn't a URL at all (no guessing: "example.com" is not taken for
// "http://example.com"), one naming it for a URL of a scheme other than http and https.
// Only printable ASCII is taken, so what goes out is exactly what was asked for; and no
// user information, since nothing here sends credentials.
[[nodiscard]] tl::expected<Url, GoofError> parse_url(std::string text);

// The absolute URL that a Location header's value names, seen from `base`, without its
// fragment (RFC 3986 resolution). Spaces and non-ASCII bytes are escaped first, as
// browsers and libcurl do.
[[nodiscard]] std::string resolve(const Url& base, std::string_view location);

struct Proxy {
  enum class Kind {
    system,   // no variable names one: the system's settings decide
    direct,   // no_proxy names the host
    named,    // through `server`
    unusable, // one the client can't go through (not HTTP, or with credentials)
  };
  Kind kind = Kind::system;
  std::string server; // "host:port"
};

// Looks up an environment variable; nullopt when it is unset or empty (libcurl takes the
// two alike).
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The proxy the environment names for `url`, read as libcurl reads it: http_proxy (lower
// case only) for http, https_proxy or HTTPS_PROXY for https, else all_proxy or ALL_PROXY,
// port 1080 when none is given; no_proxy or NO_PROXY lists the hosts reached directly ("*",
// a host, or a domain and everything in it).
[[nodiscard]] Proxy proxy_for(const Url& url, const Environment& environment);

} // namespace appcore::detail
