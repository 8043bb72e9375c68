// The joke-line client's transport on WinHTTP.
//
// WinHTTP runs in asynchronous mode, so that one deadline covers the whole exchange: every
// operation is started, then waited for until the deadline, and a call that runs out of
// time closes its handles and returns at once. WinHTTP's own time-outs count per operation
// or per receive (a server that drips a byte a second never trips them), so they only
// bound what WinHTTP may still do in the background after a call has given up.
//
// Redirects are followed here rather than by WinHTTP. Its own following keeps the first
// request's proxy for the whole chain, where the environment names one per host; and Wine's
// WinHTTP, which the tests run, follows no 308, fails a 3xx without a Location instead of
// handing back the service's reply, takes a redirect to another scheme for a sending error
// and reports each new URL as its Location was written. Each would reach a player as another
// outcome or text than the libcurl transport gives; the transport tests show them.

#include "bindcore/win32.hpp"
#include "goof_transport.hpp"
#include "goof_url.hpp"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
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

using bindcore::win32::to_utf8;
using bindcore::win32::to_wide;
using steady = std::chrono::steady_clock;

// ---- text --------------------------------------------------------------------------------

// An environment variable, as the system holds it (in UTF-16; a name matches whatever its
// case); nullopt when it is unset or empty.
std::optional<std::string> environment(const char* name) {
  const auto wide_name = to_wide(name);
  if (!wide_name) {
    return std::nullopt;
  }
  const DWORD size = GetEnvironmentVariableW(wide_name->c_str(), nullptr, 0);
  if (size <= 1) {
    return std::nullopt;
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wide_name->c_str(), value.data(), size));
  return to_utf8(value);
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
  // WinHTTP carries the context as an integer; it is the pointer own_callbacks() set.
  auto* owner = reinterpret_cast<std::shared_ptr<Exchange>*>( // NOLINT(performance-no-int-to-ptr)
      context);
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
  case Proxy::Kind::named: {
    const auto server = to_wide(proxy.server);
    return server ? open(WINHTTP_ACCESS_TYPE_NAMED_PROXY, server->c_str()) : nullptr;
  }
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
    const Proxy proxy = proxy_for(url, environment);
    if (proxy.kind == Proxy::Kind::unusable) {
      return Sent::failed;
    }
    m_session = open_session(proxy);
    if (!m_session) {
      return Sent::no_client;
    }
    const auto host =
        to_wide(url.host.starts_with('[') ? url.host.substr(1, url.host.size() - 2) : url.host);
    const auto target = to_wide(url.target);
    if (!host || !target) {
      return Sent::failed;
    }
    m_connect.reset(WinHttpConnect(m_session.get(), host->c_str(), url.port, 0));
    if (!m_connect) {
      return Sent::failed;
    }
    std::array<const wchar_t*, 2> accept{L"*/*", nullptr};
    m_request.reset(WinHttpOpenRequest(m_connect.get(), post ? L"POST" : L"GET", target->c_str(),
                                       L"HTTP/1.1", WINHTTP_NO_REFERER, accept.data(),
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
    return to_utf8(value);
  }

  enum class Body { read, failed, too_large };

  // Reads the whole body of the reply with `status`. Failed on any failure, the deadline
  // included, and for a body shorter than its Content-Length said (WinHTTP takes a
  // connection closed early for the body's end); too large past MAX_REPLY_BODY.
  Body read_body(DWORD status, std::string& body) {
    constexpr DWORD CHUNK = 64 * 1024;
    for (;;) {
      if (!run([&] { return WinHttpQueryDataAvailable(m_request.get(), nullptr); })) {
        return Body::failed;
      }
      const DWORD available = std::min(m_x->count, CHUNK);
      if (available == 0) {
        break;
      }
      m_x->buffer.resize(available);
      if (!run([&] {
            return WinHttpReadData(m_request.get(), m_x->buffer.data(), available, nullptr);
          })) {
        return Body::failed;
      }
      if (m_x->count == 0) {
        break;
      }
      const DWORD got = std::min(m_x->count, available);
      if (got > MAX_REPLY_BODY - body.size()) {
        return Body::too_large;
      }
      body.append(m_x->buffer.data(), got);
    }
    // 204 and 304 replies carry no body whatever their Content-Length says.
    const auto length = header(WINHTTP_QUERY_CONTENT_LENGTH);
    std::uint64_t expected = 0;
    const bool whole =
        !length || status == 204 || status == 304 ||
        (std::from_chars(length->data(), length->data() + length->size(), expected).ptr ==
             length->data() + length->size() &&
         expected == body.size());
    return whole ? Body::read : Body::failed;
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
    auto location = status / 100 == 3 ? call.header(WINHTTP_QUERY_LOCATION) : std::nullopt;
    HttpReply reply{static_cast<long>(status), {}};
    const Call::Body read_outcome = call.read_body(status, reply.body);
    if (read_outcome == Call::Body::too_large) {
      return tl::unexpected(reply_too_large());
    }
    const bool read = read_outcome == Call::Body::read;
    if (location && location->find_first_not_of(" \t") == std::string::npos) {
      location.reset(); // an empty Location is no redirect
    }
    if (!location) {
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
    auto next = parse_url(resolve(*target, *location));
    if (!next) {
      return tl::unexpected(std::move(next.error()));
    }
    target = std::move(next);
    // As browsers and libcurl do: 301, 302 and 303 turn a POST into a GET without a body.
    post = post && status != 301 && status != 302 && status != 303;
  }
}

} // namespace appcore::detail
