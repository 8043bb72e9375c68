// The joke-line client on libcurl: one easy handle per call, nothing shared between calls
// but libcurl's process-wide initialisation.

#include "appcore/goof.hpp"

#include "bindcore/json.hpp"
#include "bindcore/utf8.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

namespace appcore {
namespace json = bindcore::json;
namespace {

// ---- the client's one-line failure descriptions ------------------------------------------
// The kind of failure and, when a request URL is known, that URL. No deeper cause is named,
// so a timeout reads the same as a refused connection at the same stage. (No content coding
// is asked for and the body is decoded lossily, so decoding the body never fails.)

constexpr std::string_view BUILDER = "builder error";
constexpr std::string_view SENDING = "error sending request";
constexpr std::string_view REDIRECT = "error following redirect";
constexpr std::string_view BODY = "request or response body error";

GoofError unreachable(std::string detail) {
  return GoofError{GoofError::Kind::Unreachable, std::move(detail)};
}

GoofError transport_failure(std::string_view kind, const std::optional<std::string>& url) {
  std::string detail(kind);
  if (url) {
    detail += " for url (" + *url + ")";
  }
  return unreachable(std::move(detail));
}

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
};

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  };
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [&lower](char a, char b) { return lower(a) == lower(b); });
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  while (!s.empty() && blank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && blank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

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
  } else if (trim(line).empty()) {
    // libcurl follows any 3xx that names a non-empty Location.
    t.final_head_read = t.status >= 200 && !t.follows;
  } else if (t.status / 100 == 3 && starts_with_no_case(line, "location:") &&
             !trim(line.substr(9)).empty()) {
    t.follows = true;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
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

// Decodes a record of one required string member, such as {"line": "..."}.
tl::expected<std::string, json::Error>
decode_one_string(const json::Value& v, std::string_view type_name, std::string_view member) {
  std::string out;
  const std::array fields{json::field(member, out, json::decode_string)};
  if (auto fault = json::decode_record(v, type_name, fields)) {
    return tl::unexpected(std::move(*fault));
  }
  return out;
}

tl::expected<std::string, GoofError> read_reply(long status, const std::string& body) {
  const std::string text = bindcore::utf8::to_valid_lossy(body);
  if (status >= 200 && status <= 299) {
    auto line = json::parse_as(
        text, [](const json::Value& v) { return decode_one_string(v, "struct Line", "line"); });
    if (!line) {
      return tl::unexpected(unreachable(line.error().to_string()));
    }
    return std::move(*line);
  }
  auto error = json::parse_as(
      text, [](const json::Value& v) { return decode_one_string(v, "struct ApiError", "error"); });
  if (error) {
    return tl::unexpected(GoofError{GoofError::Kind::Server, std::move(*error)});
  }
  const std::string_view phrase = reason_phrase(static_cast<int>(status));
  return tl::unexpected(
      GoofError{GoofError::Kind::Server,
                "server error (" + std::to_string(status) + " " +
                    std::string(phrase.empty() ? "<unknown status code>" : phrase) + ")"});
}

struct Phrase {
  int status;
  std::string_view text;
};

// The registered reason phrases, by status.
constexpr std::array PHRASES{
    Phrase{100, "Continue"},
    Phrase{101, "Switching Protocols"},
    Phrase{102, "Processing"},
    Phrase{200, "OK"},
    Phrase{201, "Created"},
    Phrase{202, "Accepted"},
    Phrase{203, "Non Authoritative Information"},
    Phrase{204, "No Content"},
    Phrase{205, "Reset Content"},
    Phrase{206, "Partial Content"},
    Phrase{207, "Multi-Status"},
    Phrase{208, "Already Reported"},
    Phrase{226, "IM Used"},
    Phrase{300, "Multiple Choices"},
    Phrase{301, "Moved Permanently"},
    Phrase{302, "Found"},
    Phrase{303, "See Other"},
    Phrase{304, "Not Modified"},
    Phrase{305, "Use Proxy"},
    Phrase{307, "Temporary Redirect"},
    Phrase{308, "Permanent Redirect"},
    Phrase{400, "Bad Request"},
    Phrase{401, "Unauthorized"},
    Phrase{402, "Payment Required"},
    Phrase{403, "Forbidden"},
    Phrase{404, "Not Found"},
    Phrase{405, "Method Not Allowed"},
    Phrase{406, "Not Acceptable"},
    Phrase{407, "Proxy Authentication Required"},
    Phrase{408, "Request Timeout"},
    Phrase{409, "Conflict"},
    Phrase{410, "Gone"},
    Phrase{411, "Length Required"},
    Phrase{412, "Precondition Failed"},
    Phrase{413, "Payload Too Large"},
    Phrase{414, "URI Too Long"},
    Phrase{415, "Unsupported Media Type"},
    Phrase{416, "Range Not Satisfiable"},
    Phrase{417, "Expectation Failed"},
    Phrase{418, "I'm a teapot"},
    Phrase{421, "Misdirected Request"},
    Phrase{422, "Unprocessable Entity"},
    Phrase{423, "Locked"},
    Phrase{424, "Failed Dependency"},
    Phrase{426, "Upgrade Required"},
    Phrase{428, "Precondition Required"},
    Phrase{429, "Too Many Requests"},
    Phrase{431, "Request Header Fields Too Large"},
    Phrase{451, "Unavailable For Legal Reasons"},
    Phrase{500, "Internal Server Error"},
    Phrase{501, "Not Implemented"},
    Phrase{502, "Bad Gateway"},
    Phrase{503, "Service Unavailable"},
    Phrase{504, "Gateway Timeout"},
    Phrase{505, "HTTP Version Not Supported"},
    Phrase{506, "Variant Also Negotiates"},
    Phrase{507, "Insufficient Storage"},
    Phrase{508, "Loop Detected"},
    Phrase{510, "Not Extended"},
    Phrase{511, "Network Authentication Required"},
};

} // namespace

std::string GoofError::display() const {
  return kind == Kind::Server ? detail : "couldn't reach the goof server: " + detail;
}

std::string goof_url(std::string_view base_url) {
  while (base_url.ends_with('/')) {
    base_url.remove_suffix(1);
  }
  return std::string(base_url) + "/api/goof";
}

std::string goof_request_body(std::string_view prompt, const std::vector<std::string>& existing,
                              float temperature) {
  // The writer needs valid UTF-8; for the valid text every caller passes this changes nothing.
  json::Array lines;
  lines.reserve(existing.size());
  for (const std::string& line : existing) {
    lines.push_back(json::Value::string(bindcore::utf8::to_valid_lossy(line)));
  }
  json::Object members;
  members.push_back({"existing", json::Value::array(std::move(lines)), {}});
  members.push_back({"prompt", json::Value::string(bindcore::utf8::to_valid_lossy(prompt)), {}});
  // Widened first, so the service receives the digits of the 32-bit value (0.7F goes out
  // as 0.699999988079071, not 0.7).
  members.push_back({"temperature", json::Value::f64(static_cast<double>(temperature)), {}});
  return json::write(json::Value::object(std::move(members)));
}

std::string_view reason_phrase(int status) {
  const auto* found = std::lower_bound(PHRASES.begin(), PHRASES.end(), status,
                                       [](const Phrase& p, int s) { return p.status < s; });
  return found != PHRASES.end() && found->status == status ? found->text : std::string_view{};
}

tl::expected<std::string, GoofError> fetch_line(std::string_view base_url, std::string_view prompt,
                                                const std::vector<std::string>& existing,
                                                float temperature,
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
  const std::string url = goof_url(base_url);
  const url_handle parsed(curl_url());
  if (!parsed || url.find('\0') != std::string::npos ||
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return tl::unexpected(transport_failure(BUILDER, std::nullopt));
  }

  const std::string body = goof_request_body(prompt, existing, temperature);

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
      set(h, CURLOPT_FOLLOWLOCATION, 1L) && set(h, CURLOPT_MAXREDIRS, 10L) &&
      set(h, CURLOPT_TIMEOUT_MS, limit_ms) && set(h, CURLOPT_HTTPHEADER, headers.get()) &&
      set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
      set(h, CURLOPT_POSTFIELDS, body.c_str()) && set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
      set(h, CURLOPT_HEADERFUNCTION, &on_header) && set(h, CURLOPT_HEADERDATA, &transfer) &&
      set(h, CURLOPT_WRITEFUNCTION, &on_body) && set(h, CURLOPT_WRITEDATA, &transfer);
  if (!configured) {
    return tl::unexpected(transport_failure(BUILDER, url));
  }

  const CURLcode performed = curl_easy_perform(h);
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
  return read_reply(status, transfer.body);
}

} // namespace appcore
