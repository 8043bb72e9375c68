// The joke-line client's transport on WinHTTP.
//
// WinHTTP runs in asynchronous mode, so that one deadline covers the whole exchange: every
// operation is started, then waited for until the deadline, and a call that runs out of
// time closes its handles and returns at once. WinHTTP's own time-outs count per operation
// or per receive (a server that drips a byte a second never trips them), so they only
// bound what WinHTTP may still do in the background after a call has given up.
//
// Redirects are followed here rather than by WinHTTP, so that the count, the schemes
// allowed and the URL named in a failure are exactly those of the libcurl transport.

#include "goof_transport.hpp"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appcore::detail {
namespace {

using steady = std::chrono::steady_clock;

// ---- text --------------------------------------------------------------------------------

// UTF-8 to UTF-16; nullopt for ill-formed UTF-8, which has no UTF-16 form.
std::optional<std::wstring> widen(std::string_view utf8) {
  if (utf8.empty()) {
    return std::wstring();
  }
  if (utf8.size() > INT_MAX) {
    return std::nullopt;
  }
  const int in = static_cast<int>(utf8.size());
  const int out = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
  if (out <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(out), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, wide.data(), out);
  return wide;
}

// UTF-16 to UTF-8; nullopt for an unpaired surrogate.
std::optional<std::string> narrow(std::wstring_view utf16) {
  if (utf16.empty()) {
    return std::string();
  }
  if (utf16.size() > INT_MAX) {
    return std::nullopt;
  }
  const int in = static_cast<int>(utf16.size());
  const int out = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), in, nullptr, 0,
                                      nullptr, nullptr);
  if (out <= 0) {
    return std::nullopt;
  }
  std::string utf8(static_cast<std::size_t>(out), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), in, utf8.data(), out, nullptr,
                      nullptr);
  return utf8;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_no_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  const std::size_t start = std::min(s.find_first_not_of(" \t"), s.size());
  return s.substr(start, s.find_last_not_of(" \t") + 1 - start);
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// ---- URLs --------------------------------------------------------------------------------

struct Authority {
  std::string host; // as written, an IPv6 address in its brackets
  std::optional<INTERNET_PORT> port;
};

// "host", "host:port" or "[v6]:port". No user information: nothing here sends credentials.
std::optional<Authority> parse_authority(std::string_view text) {
  Authority out;
  std::string_view port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1) {
      return std::nullopt;
    }
    const std::string_view address = text.substr(1, close - 1);
    if (!std::all_of(address.begin(), address.end(), [](char c) {
          return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.';
        })) {
      return std::nullopt;
    }
    out.host = text.substr(0, close + 1);
    text.remove_prefix(close + 1);
    if (!text.empty() && !text.starts_with(':')) {
      return std::nullopt;
    }
    port = text.empty() ? text : text.substr(1);
  } else {
    const std::size_t colon = text.find(':');
    out.host = text.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    if (out.host.empty() || !std::all_of(out.host.begin(), out.host.end(), [](char c) {
          return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
        })) {
      return std::nullopt;
    }
  }
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) {
      return std::nullopt;
    }
    const int value = std::stoi(std::string(port));
    if (value < 1 || value > 65535) {
      return std::nullopt;
    }
    out.port = static_cast<INTERNET_PORT>(value);
  }
  return out;
}

// RFC 3986's removal of "." and ".." segments from a path.
std::string remove_dot_segments(std::string in) {
  std::string out;
  const auto drop_last = [&out] {
    out.erase(std::min(out.size(), out.rfind('/')));
  };
  while (!in.empty()) {
    if (in.starts_with("../") || in.starts_with("./")) {
      in.erase(0, in.find('/') + 1);
    } else if (in.starts_with("/./") || in == "/.") {
      in.replace(0, in.size() == 2 ? 2 : 3, "/");
    } else if (in.starts_with("/../") || in == "/..") {
      in.replace(0, in.size() == 3 ? 3 : 4, "/");
      drop_last();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      const std::size_t end = in.find('/', 1);
      out += in.substr(0, end);
      in.erase(0, end == std::string::npos ? in.size() : end);
    }
  }
  return out;
}

struct Url {
  std::string text; // as named in failures
  bool secure = false;
  std::string host;
  INTERNET_PORT port = 0;
  std::string target; // path and query, as the request line carries them
};

// `text` as a URL this client can request. Anything else is a builder error: one naming no
// URL for text that isn't a URL at all (no guessing: "example.com" is not taken for
// "http://example.com"), one naming it for a URL of a scheme other than http and https.
// Only printable ASCII is taken, so what goes out is exactly what was asked for.
tl::expected<Url, GoofError> parse_url(std::string text) {
  const auto not_a_url = [] {
    return tl::unexpected(transport_failure(BUILDER, std::nullopt));
  };
  if (std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F;
      })) {
    return not_a_url();
  }
  const std::size_t scheme_end = text.find("://");
  const std::string_view scheme = std::string_view(text).substr(0, scheme_end);
  if (scheme_end == std::string::npos || scheme.empty() || !is_alpha(scheme[0]) ||
      !std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
      })) {
    return not_a_url();
  }
  std::string_view rest = std::string_view(text).substr(scheme_end + 3);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const auto authority = parse_authority(rest.substr(0, authority_end));
  if (!authority) {
    return not_a_url();
  }
  if (!equal_no_case(scheme, "http") && !equal_no_case(scheme, "https")) {
    return tl::unexpected(transport_failure(BUILDER, text));
  }
  rest.remove_prefix(authority_end);
  rest = rest.substr(0, rest.find('#'));
  const std::size_t query = std::min(rest.find('?'), rest.size());
  Url url;
  url.secure = equal_no_case(scheme, "https");
  url.host = authority->host;
  url.port = authority->port.value_or(url.secure ? INTERNET_DEFAULT_HTTPS_PORT
                                                 : INTERNET_DEFAULT_HTTP_PORT);
  url.target = remove_dot_segments(std::string(rest.substr(0, query)));
  if (!url.target.starts_with('/')) {
    url.target.insert(0, "/");
  }
  url.target += rest.substr(query);
  url.text = std::move(text);
  return url;
}

// The absolute URL a Location header's value names, seen from `base`, without its fragment.
// Spaces and non-ASCII bytes are escaped first, as browsers and libcurl do.
std::string resolve(const Url& base, std::string_view location) {
  std::string ref;
  for (const char c : location.substr(0, location.find('#'))) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ' || byte >= 0x80) {
      constexpr std::string_view HEX = "0123456789ABCDEF";
      ref += '%';
      ref += HEX[byte / 16];
      ref += HEX[byte % 16];
    } else {
      ref += c;
    }
  }
  const std::size_t colon = ref.find(':');
  if (colon != std::string::npos && colon < ref.find_first_of("/?")) {
    return ref; // it has a scheme of its own
  }
  const std::string scheme = base.secure ? "https:" : "http:";
  if (ref.starts_with("//")) {
    return scheme + ref;
  }
  const std::string_view text = base.text;
  const std::string origin(text.substr(0, text.find_first_of("/?#", scheme.size() + 2)));
  const std::string_view path = std::string_view(base.target).substr(0, base.target.find('?'));
  if (ref.empty()) {
    return origin + base.target;
  }
  if (ref.starts_with('?')) {
    return origin + std::string(path) + ref;
  }
  if (ref.starts_with('/')) {
    return origin + ref;
  }
  return origin + std::string(path.substr(0, path.rfind('/') + 1)) + ref;
}

// ---- proxies -----------------------------------------------------------------------------

std::optional<std::string> environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size <= 1) {
    return std::nullopt; // unset or empty, which libcurl takes alike
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return narrow(value).value_or("\x7F"); // not text: a value no parser takes
}

// Whether a no_proxy list names `host`: "*", the host itself, or a domain it is in.
bool bypassed(std::string_view list, std::string_view host) {
  if (host.starts_with('[')) {
    host = host.substr(1, host.size() - 2);
  }
  while (!list.empty()) {
    const std::size_t comma = std::min(list.find(','), list.size());
    std::string_view entry = list.substr(0, comma);
    list.remove_prefix(std::min(comma + 1, list.size()));
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '.')) {
      entry.remove_prefix(1);
    }
    while (!entry.empty() && entry.back() == ' ') {
      entry.remove_suffix(1);
    }
    if (entry.starts_with('[') && entry.ends_with(']')) {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (entry == "*" || equal_no_case(host, entry) ||
        (host.size() > entry.size() && !entry.empty() &&
         host[host.size() - entry.size() - 1] == '.' &&
         equal_no_case(host.substr(host.size() - entry.size()), entry))) {
      return true;
    }
  }
  return false;
}

struct Proxy {
  enum class Kind {
    system,   // no variable names one: the system's settings decide
    direct,   // no_proxy names the host
    named,    // `server`
    unusable, // a proxy WinHTTP can't speak through (SOCKS, credentials): no request
  };
  Kind kind = Kind::system;
  std::wstring server; // "host:port"
};

// The proxy the usual environment variables name for `url`, read as libcurl reads them:
// http_proxy (lower case only) for http, https_proxy or HTTPS_PROXY for https, else
// all_proxy or ALL_PROXY; no_proxy or NO_PROXY lists the hosts to reach directly.
Proxy proxy_for(const Url& url) {
  std::optional<std::string> value =
      url.secure ? environment(L"https_proxy") : environment(L"http_proxy");
  if (!value && url.secure) {
    value = environment(L"HTTPS_PROXY");
  }
  for (const wchar_t* name : {L"all_proxy", L"ALL_PROXY"}) {
    if (!value) {
      value = environment(name);
    }
  }
  if (!value) {
    return {};
  }
  auto no_proxy = environment(L"no_proxy");
  if (!no_proxy) {
    no_proxy = environment(L"NO_PROXY");
  }
  if (no_proxy && bypassed(*no_proxy, url.host)) {
    return {Proxy::Kind::direct, {}};
  }
  std::string_view text = *value;
  if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    if (!equal_no_case(text.substr(0, scheme), "http")) {
      return {Proxy::Kind::unusable, {}};
    }
    text.remove_prefix(scheme + 3);
  }
  text = text.substr(0, text.find('/'));
  const auto authority = parse_authority(text);
  if (!authority) {
    return {Proxy::Kind::unusable, {}};
  }
  // libcurl's default proxy port.
  const std::string server = authority->host + ":" + std::to_string(authority->port.value_or(1080));
  return {Proxy::Kind::named, std::wstring(server.begin(), server.end())}; // ASCII only
}

// ---- WinHTTP handles ---------------------------------------------------------------------

struct internet_close {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using internet = std::unique_ptr<void, internet_close>;

// What a call shares with WinHTTP's status callback. The callback runs on WinHTTP's threads
// and may still run after the call gave up at its deadline, so each request handle owns a
// reference, dropped when the handle's closing is reported (WinHTTP's last word on it).
struct Exchange {
  std::string body;         // WinHTTP reads it while sending
  std::vector<char> buffer; // where a read lands

  std::mutex mutex;
  std::condition_variable changed;
  HINTERNET request = nullptr; // the one request whose completions count
  bool done = false;
  DWORD error = 0;
  DWORD count = 0; // bytes available, or read
};

void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                        DWORD length) {
  auto* owner = reinterpret_cast<std::shared_ptr<Exchange>*>(context);
  if (owner == nullptr) {
    return;
  }
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete owner;
    return;
  }
  const std::shared_ptr<Exchange> x = *owner;
  {
    const std::lock_guard lock(x->mutex);
    if (handle != x->request) {
      return;
    }
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      x->count = *static_cast<const DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      x->count = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      x->error = std::max<DWORD>(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError, 1);
      break;
    default:
      return;
    }
    x->done = true;
  }
  x->changed.notify_all();
}

template <class T>
bool set_option(HINTERNET h, DWORD option, T value) {
  return WinHttpSetOption(h, option, &value, sizeof value) != FALSE;
}

// A session of its own for every request, so that no connection outlives it, with the proxy
// the environment names for its URL or else the system's settings: automatic ones included
// where the system knows them (Windows 8.1 and later). No agent: WinHTTP then sends no
// User-Agent.
internet open_session(const Proxy& proxy) {
  const auto open = [](DWORD access, const wchar_t* server) {
    return internet(
        WinHttpOpen(nullptr, access, server, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  };
  switch (proxy.kind) {
  case Proxy::Kind::direct:
    return open(WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME);
  case Proxy::Kind::named:
    return open(WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.server.c_str());
  case Proxy::Kind::system:
    if (internet session = open(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME)) {
      return session;
    }
    return open(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME);
  case Proxy::Kind::unusable:
    break;
  }
  return nullptr;
}

class Call {
public:
  Call(std::string body, steady::time_point deadline)
      : m_deadline(deadline), m_x(std::make_shared<Exchange>()) {
    m_x->body = std::move(body);
  }

  enum class Sent {
    ok,
    no_client, // WinHTTP refused to make a session
    failed,    // the request failed, or the deadline passed first
  };

  // Sends the request for `url` (a POST with the body, or a GET without one after a
  // redirect that asks for it) and waits for the head of its reply.
  Sent send(const Url& url, bool post) {
    m_request.reset(); // any earlier request of this call is done with
    m_connect.reset();
    m_session.reset();
    const Proxy proxy = proxy_for(url);
    if (proxy.kind == Proxy::Kind::unusable) {
      return Sent::failed;
    }
    m_session = open_session(proxy);
    if (!m_session) {
      return Sent::no_client;
    }
    const auto host =
        widen(url.host.starts_with('[') ? url.host.substr(1, url.host.size() - 2) : url.host);
    const auto target = widen(url.target);
    if (!host || !target) {
      return Sent::failed;
    }
    m_connect.reset(WinHttpConnect(m_session.get(), host->c_str(), url.port, 0));
    if (!m_connect) {
      return Sent::failed;
    }
    const wchar_t* accept[] = {L"*/*", nullptr};
    m_request.reset(WinHttpOpenRequest(m_connect.get(), post ? L"POST" : L"GET", target->c_str(),
                                       L"HTTP/1.1", WINHTTP_NO_REFERER, accept,
                                       (url.secure ? WINHTTP_FLAG_SECURE : 0) |
                                           WINHTTP_FLAG_ESCAPE_DISABLE |
                                           WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
    if (!m_request || !own_callbacks() || !configure()) {
      return Sent::failed;
    }
    const wchar_t* const content_type = L"Content-Type: application/json";
    const auto size = static_cast<DWORD>(post ? m_x->body.size() : 0);
    void* const data = size == 0 ? WINHTTP_NO_REQUEST_DATA : m_x->body.data();
    const bool sent =
        run([&] {
          return WinHttpSendRequest(m_request.get(), content_type, static_cast<DWORD>(-1L), data,
                                    size, size, m_context);
        }) &&
        run([&] { return WinHttpReceiveResponse(m_request.get(), nullptr); });
    return sent ? Sent::ok : Sent::failed;
  }

  // The head of the reply just received: status, and whether it ended (WinHTTP takes a
  // connection closed in the middle of a head for its end; its raw form then lacks the
  // blank line).
  [[nodiscard]] DWORD status() const {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(m_request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return 0;
    }
    const auto raw = header(WINHTTP_QUERY_RAW_HEADERS_CRLF);
    return raw && raw->ends_with("\r\n\r\n") ? status : 0;
  }

  [[nodiscard]] std::optional<std::string> header(DWORD query) const {
    DWORD size = 0;
    WinHttpQueryHeaders(m_request.get(), query, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
      return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(m_request.get(), query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(),
                             &size, WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return narrow(value);
  }

  // Reads the whole body of the reply with `status`. False on any failure, the deadline
  // included, and for a body shorter than its Content-Length said (WinHTTP takes a
  // connection closed early for the body's end).
  bool read_body(DWORD status, std::string& body) {
    constexpr DWORD CHUNK = 64 * 1024;
    for (;;) {
      if (!run([&] { return WinHttpQueryDataAvailable(m_request.get(), nullptr); })) {
        return false;
      }
      const DWORD available = std::min(m_x->count, CHUNK);
      if (available == 0) {
        break;
      }
      m_x->buffer.resize(available);
      if (!run([&] {
            return WinHttpReadData(m_request.get(), m_x->buffer.data(), available, nullptr);
          })) {
        return false;
      }
      if (m_x->count == 0) {
        break;
      }
      body.append(m_x->buffer.data(), std::min(m_x->count, available));
    }
    // 204 and 304 replies carry no body whatever their Content-Length says.
    const auto length = header(WINHTTP_QUERY_CONTENT_LENGTH);
    std::uint64_t expected = 0;
    return !length || status == 204 || status == 304 ||
           (std::from_chars(length->data(), length->data() + length->size(), expected).ptr ==
                length->data() + length->size() &&
            expected == body.size());
  }

private:
  // Routes the request's completions to this call.
  bool own_callbacks() {
    {
      const std::lock_guard lock(m_x->mutex);
      m_x->request = m_request.get();
    }
    if (WinHttpSetStatusCallback(m_request.get(), &on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                     WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return false;
    }
    auto owner = std::make_unique<std::shared_ptr<Exchange>>(m_x);
    m_context = reinterpret_cast<DWORD_PTR>(owner.get());
    if (!set_option(m_request.get(), WINHTTP_OPTION_CONTEXT_VALUE, m_context)) {
      return false;
    }
    (void)owner.release(); // the handle's closing frees it
    return true;
  }

  // Redirects, cookies and authentication are none of WinHTTP's business here, and the
  // time left bounds each of WinHTTP's own waits.
  bool configure() {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - steady::now());
    const int ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, INT_MAX));
    return set_option(m_request.get(), WINHTTP_OPTION_REDIRECT_POLICY,
                      DWORD{WINHTTP_OPTION_REDIRECT_POLICY_NEVER}) &&
           set_option(m_request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                      DWORD{WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS |
                            WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE}) &&
           set_option(m_request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY,
                      DWORD{WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH}) &&
           WinHttpSetTimeouts(m_request.get(), ms, ms, ms, ms) &&
           set_option(m_request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, DWORD(ms));
  }

  // Starts an operation on the request and waits for its completion until the deadline.
  template <class Start>
  bool run(Start start) {
    {
      const std::lock_guard lock(m_x->mutex);
      m_x->done = false;
      m_x->error = 0;
      m_x->count = 0;
    }
    if (!start()) {
      return false;
    }
    std::unique_lock lock(m_x->mutex);
    return m_x->changed.wait_until(lock, m_deadline, [this] { return m_x->done; }) &&
           m_x->error == 0;
  }

  steady::time_point m_deadline;
  std::shared_ptr<Exchange> m_x;
  DWORD_PTR m_context = 0; // the current request's reference to m_x, as its callbacks see it
  internet m_session;
  internet m_connect;
  internet m_request; // declared last: closed first
};

} // namespace

tl::expected<HttpReply, GoofError> post_json(const std::string& url, const std::string& body,
                                             std::chrono::milliseconds time_limit) {
  // No limit beyond a day: the deadline must not overflow the clock.
  const auto deadline =
      steady::now() + std::clamp(time_limit, std::chrono::milliseconds(0),
                                 std::chrono::milliseconds(std::chrono::hours(24)));
  auto target = parse_url(url);
  if (!target) {
    return tl::unexpected(std::move(target.error()));
  }
  if (body.size() > MAXDWORD) {
    return tl::unexpected(transport_failure(BUILDER, target->text));
  }
  Call call(body, deadline);
  bool post = true;
  for (int redirects = 0;; ++redirects) {
    switch (call.send(*target, post)) {
    case Call::Sent::ok:
      break;
    case Call::Sent::no_client:
      return tl::unexpected(transport_failure(BUILDER, std::nullopt));
    case Call::Sent::failed:
      return tl::unexpected(transport_failure(SENDING, target->text));
    }
    const DWORD status = call.status();
    if (status < 200) {
      // A head cut short, or an informational reply with nothing after it.
      return tl::unexpected(transport_failure(SENDING, target->text));
    }
    const auto location = status / 100 == 3 ? call.header(WINHTTP_QUERY_LOCATION) : std::nullopt;
    HttpReply reply{static_cast<long>(status), {}};
    const bool read = call.read_body(status, reply.body);
    if (!location || trim(*location).empty()) {
      if (!read) {
        return tl::unexpected(transport_failure(BODY, target->text));
      }
      return reply;
    }
    // A redirect's body is read and dropped, as libcurl does; until the reply that ends the
    // call has its head, any failure is the request's.
    if (!read) {
      return tl::unexpected(transport_failure(SENDING, target->text));
    }
    if (redirects == MAX_REDIRECTS) {
      return tl::unexpected(transport_failure(REDIRECT, target->text));
    }
    auto next = parse_url(resolve(*target, trim(*location)));
    if (!next) {
      return tl::unexpected(std::move(next.error()));
    }
    target = std::move(next);
    // As browsers and libcurl do: 301, 302 and 303 turn a POST into a GET without a body.
    post = post && status != 301 && status != 302 && status != 303;
  }
}

} // namespace appcore::detail
