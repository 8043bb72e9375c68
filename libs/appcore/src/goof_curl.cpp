// The joke-line client's transport on libcurl: one easy handle per call, nothing shared
// between calls but libcurl's process-wide initialisation.

#include "bindcore/text.hpp"
#include "goof_transport.hpp"

#include <climits>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

namespace appcore::detail {
namespace {

// ---- libcurl handles ---------------------------------------------------------------------

struct easy_cleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct url_cleanup {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct slist_cleanup {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using easy_handle = std::unique_ptr<CURL, easy_cleanup>;
using url_handle = std::unique_ptr<CURLU, url_cleanup>;
using header_list = std::unique_ptr<curl_slist, slist_cleanup>;

// curl_global_init is not safe to race with itself on every libcurl build, and the first
// calls may come from several worker threads at once: run it exactly once. It is never
// undone; the process ends with it.
bool global_init() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

template <class T>
bool set(CURL* h, CURLoption option, T value) {
  return curl_easy_setopt(h, option, value) == CURLE_OK;
}

// What a call keeps while the transfer runs.
struct Transfer {
  std::string body;
  // Where the reply stands: the status of the head being read, whether it carried a
  // Location that libcurl will follow, and whether the head of the reply that ends the call
  // (not a 1xx, not a followed redirect) has been read whole. A failure after that point
  // is a failure reading the body; before it, a failure of the request.
  long status = 0;
  bool follows = false;
  bool final_head_read = false;
  // A reply's body outgrew MAX_REPLY_BODY, and the transfer was ended for it.
  bool too_large = false;
};

// What is blank in a header line: HTTP's optional white space and the line's end.
constexpr std::string_view HEADER_BLANKS = " \t\r\n";

// Called by libcurl once per header line of every head it reads, the blank line ending a
// head included (the heads of a proxy's CONNECT reply are kept out by an option).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK": a new head begins, and whatever body came before it belonged to a
    // reply that doesn't end the call.
    long status = 0;
    const std::size_t space = line.find(' ');
    const std::string_view code =
        space == std::string_view::npos ? std::string_view{} : line.substr(space + 1, 3);
    for (const char c : code) {
      if (c < '0' || c > '9') {
        break;
      }
      status = status * 10 + (c - '0');
    }
    t.status = status;
    t.follows = false;
    t.final_head_read = false;
    t.body.clear();
  } else if (bindcore::text::trim(line, HEADER_BLANKS).empty()) {
    // libcurl follows any 3xx that names a non-empty Location.
    t.final_head_read = t.status >= 200 && !t.follows;
  } else if (t.status / 100 == 3 && bindcore::text::starts_with_no_case(line, "location:") &&
             !bindcore::text::trim(line.substr(9), HEADER_BLANKS).empty()) {
    t.follows = true;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (size * count > MAX_REPLY_BODY - t.body.size()) {
    t.too_large = true;
    return 0; // libcurl ends the transfer with a write error
  }
  try {
    t.body.append(data, size * count);
  } catch (const std::bad_alloc&) {
    return 0; // libcurl ends the transfer with a write error
  }
  return size * count;
}

GoofError failure_of(CURLcode code, CURL* h, const Transfer& t, const std::string& built_url) {
  std::optional<std::string> url = built_url;
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective != nullptr && *effective != '\0') {
    url = effective;
  }
  switch (code) {
  case CURLE_FAILED_INIT:
  case CURLE_NOT_BUILT_IN:
  case CURLE_UNSUPPORTED_PROTOCOL: // a scheme other than http or https, also in a redirect
    return transport_failure(BUILDER, url);
  case CURLE_URL_MALFORMAT:
    return transport_failure(BUILDER, std::nullopt);
  case CURLE_TOO_MANY_REDIRECTS:
    return transport_failure(REDIRECT, url);
  default:
    return transport_failure(t.final_head_read ? BODY : SENDING, url);
  }
}

// libcurl fixes the system's certificate bundle and folder when it is built, so OpenSSL's
// own variables would go unread. They are read here as OpenSSL programs read them (curl, git,
// Python): SSL_CERT_FILE and SSL_CERT_DIR, where set and not empty, each replace their
// system default. A user who points them elsewhere for every program gets the same here.
bool trust_as_openssl_does(CURL* h) {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  return (file == nullptr || *file == '\0' || set(h, CURLOPT_CAINFO, file)) &&
         (dir == nullptr || *dir == '\0' || set(h, CURLOPT_CAPATH, dir));
}

} // namespace

tl::expected<HttpReply, GoofError> post_json(const std::string& url, const std::string& body,
                                             std::chrono::milliseconds time_limit) {
  if (!global_init()) {
    return tl::unexpected(transport_failure(BUILDER, std::nullopt));
  }
  const easy_handle easy(curl_easy_init());
  if (!easy) {
    return tl::unexpected(transport_failure(BUILDER, std::nullopt));
  }
  CURL* const h = easy.get();

  // Parsed here rather than by CURLOPT_URL so that nothing is guessed: libcurl would take
  // "example.com" for "http://example.com". Text that isn't a URL names no URL in its
  // failure, since there is no URL that could be requested. A NUL would cut the text short
  // and leave a different URL, so it is refused too.
  const url_handle parsed(curl_url());
  if (!parsed || url.find('\0') != std::string::npos ||
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return tl::unexpected(transport_failure(BUILDER, std::nullopt));
  }

  // "Expect:" with no value stops libcurl from asking for 100-continue before a large body.
  header_list headers;
  for (const char* header : {"Content-Type: application/json", "Accept: */*", "Expect:"}) {
    curl_slist* grown = curl_slist_append(headers.get(), header);
    if (grown == nullptr) {
      return tl::unexpected(transport_failure(BUILDER, url));
    }
    (void)headers.release();
    headers.reset(grown);
  }

  // libcurl treats 0 as "no limit"; every call has one.
  const long limit_ms = static_cast<long>(
      std::clamp<std::chrono::milliseconds::rep>(time_limit.count(), 1, LONG_MAX));

  Transfer transfer;
  const bool configured =
      set(h, CURLOPT_CURLU, parsed.get()) && set(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
      set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
      // Runs on worker threads: no signals (the threaded resolver still honours the limit).
      set(h, CURLOPT_NOSIGNAL, 1L) &&
      // A connection of its own, closed at the end: calls share nothing.
      set(h, CURLOPT_FRESH_CONNECT, 1L) && set(h, CURLOPT_FORBID_REUSE, 1L) &&
      set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
      set(h, CURLOPT_FOLLOWLOCATION, 1L) &&
      set(h, CURLOPT_MAXREDIRS, static_cast<long>(MAX_REDIRECTS)) &&
      set(h, CURLOPT_TIMEOUT_MS, limit_ms) && set(h, CURLOPT_HTTPHEADER, headers.get()) &&
      set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
      set(h, CURLOPT_POSTFIELDS, body.c_str()) && set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
      set(h, CURLOPT_HEADERFUNCTION, &on_header) && set(h, CURLOPT_HEADERDATA, &transfer) &&
      set(h, CURLOPT_WRITEFUNCTION, &on_body) && set(h, CURLOPT_WRITEDATA, &transfer);
  if (!configured || !trust_as_openssl_does(h)) {
    return tl::unexpected(transport_failure(BUILDER, url));
  }

  const CURLcode performed = curl_easy_perform(h);
  if (transfer.too_large) {
    return tl::unexpected(reply_too_large());
  }
  if (performed != CURLE_OK) {
    return tl::unexpected(failure_of(performed, h, transfer, url));
  }
  // libcurl takes a connection closed in the middle of the head for the end of the head;
  // a reply whose head never ended is no reply.
  if (!transfer.final_head_read) {
    return tl::unexpected(failure_of(CURLE_RECV_ERROR, h, transfer, url));
  }
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    status = transfer.status;
  }
  return HttpReply{status, std::move(transfer.body)};
}

} // namespace appcore::detail
