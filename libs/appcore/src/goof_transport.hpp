#pragma once

// The joke-line client's transport: one HTTP POST, written once per platform (goof_curl.cpp
// on libcurl, goof_winhttp.cpp on WinHTTP). Everything else of the client (the URL, the
// body, reading the reply, the texts the page shows) is shared in goof.cpp.

#include "appcore/goof.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace appcore::detail {

// The client's one-line failure descriptions: the kind of failure and, when a request URL is
// known, that URL. No deeper cause is named, so a timeout reads the same as a refused
// connection at the same stage. (No content coding is asked for and the body is decoded
// lossily, so decoding the body never fails.)
inline constexpr std::string_view BUILDER = "builder error";
inline constexpr std::string_view SENDING = "error sending request";
inline constexpr std::string_view REDIRECT = "error following redirect";
inline constexpr std::string_view BODY = "request or response body error";

// Unreachable, with "{kind}" or "{kind} for url ({url})".
[[nodiscard]] GoofError transport_failure(std::string_view kind,
                                          const std::optional<std::string>& url);

// The most bytes of one reply's body that a call takes in. Outside input must not decide how
// much memory a call uses, and a chat line needs a tiny part of this.
inline constexpr std::size_t MAX_REPLY_BODY = std::size_t{64} * 1024;

// Unreachable: "the reply is larger than 64 KiB".
[[nodiscard]] GoofError reply_too_large();

// The most redirects followed in a row; one more ends the call.
inline constexpr int MAX_REDIRECTS = 10;

struct HttpReply {
  long status = 0;  // of the reply that ended the exchange (not a 1xx, not a followed 3xx)
  std::string body; // its whole body, as received
};

// POSTs `body` with "Content-Type: application/json" and "Accept: */*" to `url`, which must
// be an absolute http or https URL (anything else is BUILDER with no URL named). Redirects:
// any 3xx with a non-empty Location is followed, to http or https only, at most
// MAX_REDIRECTS in a row; 301, 302 and 303 turn the POST into a GET without a body, as
// browsers do, and a redirect's own body is read first. HTTP/1.1, a fresh connection per
// call, certificates verified against the system's trust (on Linux, OpenSSL's SSL_CERT_FILE
// and SSL_CERT_DIR replace the system's bundle and folder where set), proxies as the usual
// environment variables and the platform's settings say. `time_limit` covers the whole
// exchange, the body included. A reply whose head never ended is a failure, never an empty
// success. Failures are transport_failure(stage, the URL last requested); a reply body (of
// any reply, a redirect's included) longer than MAX_REPLY_BODY ends the call with
// reply_too_large().
[[nodiscard]] tl::expected<HttpReply, GoofError>
post_json(const std::string& url, const std::string& body, std::chrono::milliseconds time_limit);

} // namespace appcore::detail
