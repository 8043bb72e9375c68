#include "objects.hpp"

#include <cwctype>

namespace standin {
namespace {

// Compares header names as HTTP does, without regard to case: "Content-Type" equals
// "content-type". The sizes are compared first because std::equal takes its length from `a` alone
// and would read past a shorter `b`.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// A WebView2 host frees the strings it receives with CoTaskMemFree, so the text goes out through
// task_string and not as a pointer into the object.
HRESULT out_text(LPWSTR* out, std::wstring_view value) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = task_string(value);
  return S_OK;
}

// Both arguments must agree on T. Callers name it when their member has another type, such as
// out_value<BOOL> for a bool, or an interface type for a concrete object.
template <class T>
HRESULT out_value(T* out, T value) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = value;
  return S_OK;
}

// The first match in list order wins, so of two headers with one name the earlier is returned. A
// null name matches nothing; when nothing matches, `value` is left untouched.
HRESULT find_header(const header_list& all, LPCWSTR name, LPWSTR* value) {
  for (const auto& [key, text] : all) {
    if (name != nullptr && same_name(key, name)) {
      return out_text(value, text);
    }
  }
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// A missing header is an answer here, not an error: S_OK with FALSE. A null name counts as
// missing.
HRESULT has_header(const header_list& all, LPCWSTR name, BOOL* value) {
  BOOL found = FALSE;
  for (const auto& header : all) {
    // Once found is TRUE the names are no longer compared, though the loop runs on to the end.
    found = found || (name != nullptr && same_name(header.first, name));
  }
  return out_value(value, found);
}

// Cuts spaces and tabs from both ends and keeps those inside: for two spaces, "a b" and a tab,
// first is 2 and the last kept index 4, so 4 - 2 + 1 = 3 characters remain.
std::wstring trim(std::wstring_view text) {
  const auto first = text.find_first_not_of(L" \t");
  // All blank or empty; returning here keeps npos out of the arithmetic below.
  if (first == std::wstring_view::npos) {
    return {};
  }
  return std::wstring(text.substr(first, text.find_last_not_of(L" \t") - first + 1));
}

// Standard base64 with padding, so that a body of arbitrary bytes can travel inside JSON text.
std::string base64(const std::string& bytes) {
  static constexpr char DIGITS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t k = 0;
  // Written as k + 2 < size because size - 2 would wrap around for bodies shorter than two bytes.
  for (; k + 2 < bytes.size(); k += 3) {
    // Three bytes make a 24-bit number, cut into four 6-bit digits: "Man" is 0x4D616E, digits 19,
    // 22, 5 and 46, "TWFu". The casts keep bytes from 0x80 up from being sign-extended over their
    // neighbours.
    const auto n = (static_cast<unsigned char>(bytes[k]) << 16) |
                   (static_cast<unsigned char>(bytes[k + 1]) << 8) |
                   static_cast<unsigned char>(bytes[k + 2]);
    out += {DIGITS[(n >> 18) & 63], DIGITS[(n >> 12) & 63], DIGITS[(n >> 6) & 63], DIGITS[n & 63]};
  }
  // One byte left gives two digits and two pads: "M" becomes "TQ==". When the size is a multiple
  // of three, neither branch runs.
  if (k + 1 == bytes.size()) {
    const auto n = static_cast<unsigned char>(bytes[k]) << 16;
    out += {DIGITS[(n >> 18) & 63], DIGITS[(n >> 12) & 63], '=', '='};
  } else if (k + 2 == bytes.size()) {
    // Two bytes left give three digits and one pad: "Ma" becomes "TWE=".
    const auto n = (static_cast<unsigned char>(bytes[k]) << 16) |
                   (static_cast<unsigned char>(bytes[k + 1]) << 8);
    out += {DIGITS[(n >> 18) & 63], DIGITS[(n >> 12) & 63], DIGITS[(n >> 6) & 63], '='};
  }
  return out;
}

} // namespace

// Takes one line per round and keeps order, repeated names and the names' case. Lines without a
// colon, blank ones included, are dropped.
header_list parse_headers(std::wstring_view text) {
  header_list out;
  while (!text.empty()) {
    const auto end = text.find(L'\n');
    // On the last line `end` is npos and substr takes all that remains; the next line then empties
    // `text`, which ends the loop.
    std::wstring_view line = text.substr(0, end);
    text = end == std::wstring_view::npos ? std::wstring_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == L'\r') {
      line.remove_suffix(1);
    }
    // Only the first colon splits, so a value may hold more: "Link: a:b" gives "Link" and "a:b".
    const auto colon = line.find(L':');
    if (colon != std::wstring_view::npos) {
      out.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
  }
  return out;
}

// ---- settings ----------------------------------------------------------------------------

bool Settings::answers(REFIID riid) const {
  // Each later settings interface derives from the one before it, so one object can stand for all
  // six.
  return IsEqualIID(riid, IID_ICoreWebView2Settings) ||
         IsEqualIID(riid, IID_ICoreWebView2Settings2) ||
         IsEqualIID(riid, IID_ICoreWebView2Settings3) ||
         IsEqualIID(riid, IID_ICoreWebView2Settings4) ||
         IsEqualIID(riid, IID_ICoreWebView2Settings5) ||
         IsEqualIID(riid, IID_ICoreWebView2Settings6);
}

// Gives back what put_UserAgent stored; the engine is not asked for its own user agent.
HRESULT Settings::get_UserAgent(LPWSTR* value) {
  const call c("ICoreWebView2Settings2::get_UserAgent");
  return out_text(value, m_user_agent);
}

HRESULT Settings::put_UserAgent(LPCWSTR value) {
  const call c("ICoreWebView2Settings2::put_UserAgent");
  // Null is stored as an empty string, since a std::wstring cannot be made from a null pointer.
  // The engine is told on each call, even when the value is unchanged.
  m_user_agent = value != nullptr ? value : L"";
  send("setting",
       {json::member("name", text("UserAgent")), json::member("value", text(utf8(m_user_agent)))});
  return S_OK;
}

// ---- deferrals -----------------------------------------------------------------------------

HRESULT Deferral::Complete() {
  const call c("ICoreWebView2Deferral::Complete");
  // An empty callback marks a deferral already completed, so a second Complete fails and the count
  // in deferrable drops just once.
  if (!m_done) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  // The callback is taken out before it runs, so a Complete made from within it already finds the
  // deferral finished. The explicit null is needed because a moved-from std::function has no
  // guaranteed state.
  auto done = std::move(m_done);
  m_done = nullptr;
  done();
  return S_OK;
}

// `owner` must be the object that holds this deferrable: the callback captures a bare `this`,
// which stays valid only because the deferral keeps a reference to the owner.
HRESULT deferrable::take_deferral(ICoreWebView2Deferral** out, IUnknown* owner) {
  if (out == nullptr) {
    return E_POINTER;
  }
  // Counted before the host gets the deferral, so the answer is held back from the start.
  ++m_open;
  *out = new Deferral(
      [this] {
        --m_open;
        // Does nothing while other deferrals are open or the handlers still run; then a later call
        // gives the answer.
        answer_once();
      },
      owner);
  return S_OK;
}

// ---- headers, requests, responses ---------------------------------------------------------

HRESULT RequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  const call c("ICoreWebView2HttpRequestHeaders::GetHeader");
  return find_header(m_all, name, value);
}

HRESULT RequestHeaders::Contains(LPCWSTR name, BOOL* value) {
  const call c("ICoreWebView2HttpRequestHeaders::Contains");
  return has_header(m_all, name, value);
}

HRESULT RequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value) {
  const call c("ICoreWebView2HttpRequestHeaders::SetHeader");
  if (name == nullptr || value == nullptr) {
    return E_INVALIDARG;
  }
  // Removes all headers of that name before adding the new one at the end: with "Accept: a" and
  // "accept: b", setting "ACCEPT" to "c" leaves the single header "ACCEPT: c".
  std::erase_if(m_all, [&](const auto& header) { return same_name(header.first, name); });
  m_all.emplace_back(name, value);
  return S_OK;
}

HRESULT RequestHeaders::RemoveHeader(LPCWSTR name) {
  const call c("ICoreWebView2HttpRequestHeaders::RemoveHeader");
  if (name == nullptr) {
    return E_INVALIDARG;
  }
  // Removing a header that is not there also succeeds.
  std::erase_if(m_all, [&](const auto& header) { return same_name(header.first, name); });
  return S_OK;
}

HRESULT ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
  const call c("ICoreWebView2HttpResponseHeaders::AppendHeader");
  if (name == nullptr || value == nullptr) {
    return E_INVALIDARG;
  }
  // Earlier headers of the same name stay, as repeated ones like Set-Cookie need; GetHeader then
  // returns the first.
  m_all.emplace_back(name, value);
  return S_OK;
}

HRESULT ResponseHeaders::Contains(LPCWSTR name, BOOL* value) {
  const call c("ICoreWebView2HttpResponseHeaders::Contains");
  return has_header(m_all, name, value);
}

HRESULT ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  const call c("ICoreWebView2HttpResponseHeaders::GetHeader");
  return find_header(m_all, name, value);
}

HRESULT Request::get_Uri(LPWSTR* uri) {
  const call c("ICoreWebView2WebResourceRequest::get_Uri");
  return out_text(uri, m_uri);
}

HRESULT Request::get_Method(LPWSTR* method) {
  const call c("ICoreWebView2WebResourceRequest::get_Method");
  return out_text(method, m_method);
}

// A null stream with S_OK is how WebView2 reports a request without a body.
HRESULT Request::get_Content(IStream** content) {
  const call c("ICoreWebView2WebResourceRequest::get_Content");
  return out_value<IStream*>(content, nullptr); // the page's requests carry no body
}

HRESULT Request::get_Headers(ICoreWebView2HttpRequestHeaders** headers) {
  const call c("ICoreWebView2WebResourceRequest::get_Headers");
  return out_value<ICoreWebView2HttpRequestHeaders*>(headers, m_headers.share());
}

HRESULT Response::get_Content(IStream** content) {
  const call c("ICoreWebView2WebResourceResponse::get_Content");
  return out_value(content, m_content.share());
}

// Only swaps the stream; its bytes are not read until to_json.
HRESULT Response::put_Content(IStream* content) {
  const call c("ICoreWebView2WebResourceResponse::put_Content");
  m_content = ref<IStream>(content);
  return S_OK;
}

HRESULT Response::get_Headers(ICoreWebView2HttpResponseHeaders** headers) {
  const call c("ICoreWebView2WebResourceResponse::get_Headers");
  return out_value<ICoreWebView2HttpResponseHeaders*>(headers, m_headers.share());
}

HRESULT Response::get_StatusCode(int* status) {
  const call c("ICoreWebView2WebResourceResponse::get_StatusCode");
  return out_value(status, m_status);
}

// The number is stored without a range check and goes into the JSON as it is.
HRESULT Response::put_StatusCode(int status) {
  const call c("ICoreWebView2WebResourceResponse::put_StatusCode");
  m_status = status;
  return S_OK;
}

HRESULT Response::get_ReasonPhrase(LPWSTR* reason) {
  const call c("ICoreWebView2WebResourceResponse::get_ReasonPhrase");
  return out_text(reason, m_reason);
}

HRESULT Response::put_ReasonPhrase(LPCWSTR reason) {
  const call c("ICoreWebView2WebResourceResponse::put_ReasonPhrase");
  m_reason = reason != nullptr ? reason : L"";
  return S_OK;
}

// Builds the engine's answer from status, reason, headers and body. Reading moves the stream, so
// although the method is const, a second call would start where the first stopped, normally at the
// end.
json::Value Response::to_json() const {
  // The runtime reads the content from the stream's current position to its end.
  std::string body;
  // A response may have no content; the body is then empty.
  if (m_content) {
    char buffer[65536];
    ULONG got = 0;
    // A read may return fewer bytes than asked for, so just `got` bytes are added each time. Zero
    // bytes or a failed read ends the loop, and the body is what was read until then.
    while (SUCCEEDED(m_content->Read(buffer, sizeof buffer, &got)) && got > 0) {
      body.append(buffer, got);
    }
  }
  json::Array headers;
  // Headers go out as an array of pairs because a JSON object could not hold one name twice.
  for (const auto& [name, value] : m_headers->m_all) {
    headers.push_back(json::Value::array({text(utf8(name)), text(utf8(value))}));
  }
  return json::Value::object({json::member("status", number(m_status)),
                              json::member("reason", text(utf8(m_reason))),
                              json::member("headers", json::Value::array(std::move(headers))),
                              json::member("body", text(base64(body)))});
}

// ---- event arguments -----------------------------------------------------------------------

HRESULT ResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  const call c("ICoreWebView2WebResourceRequestedEventArgs::get_Request");
  return out_value<ICoreWebView2WebResourceRequest*>(request, m_request.share());
}

HRESULT ResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
  const call c("ICoreWebView2WebResourceRequestedEventArgs::get_Response");
  return out_value(response, m_response.share());
}

// Replaces a response put earlier. Nothing is sent from here: the answer waits for the handlers
// and the open deferrals.
HRESULT ResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  const call c("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
  m_response = ref<ICoreWebView2WebResourceResponse>(response);
  return S_OK;
}

HRESULT ResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  const call c("ICoreWebView2WebResourceRequestedEventArgs::GetDeferral");
  // deferrable is not a COM object itself, so it is given these arguments as the owner to keep
  // alive.
  return take_deferral(deferral, static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(this));
}

HRESULT ResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  const call c("ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext");
  return out_value(context, m_context);
}

HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri) {
  const call c("ICoreWebView2NavigationStartingEventArgs::get_Uri");
  return out_text(uri, m_uri);
}

HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* value) {
  const call c("ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated");
  return out_value<BOOL>(value, m_user);
}

HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* value) {
  const call c("ICoreWebView2NavigationStartingEventArgs::get_IsRedirected");
  return out_value<BOOL>(value, m_redirected);
}

HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) {
  const call c("ICoreWebView2NavigationStartingEventArgs::get_Cancel");
  return out_value(cancel, m_cancel);
}

// Only records the decision, and the last call wins; get_Cancel shows it to handlers that run
// later.
HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
  const call c("ICoreWebView2NavigationStartingEventArgs::put_Cancel");
  m_cancel = cancel;
  return S_OK;
}

// A host matches the starting, loading and completed events of one navigation by this id.
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) {
  const call c("ICoreWebView2NavigationStartingEventArgs::get_NavigationId");
  return out_value(id, m_id);
}

HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* value) {
  const call c("ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage");
  return out_value<BOOL>(value, m_error_page);
}

HRESULT ContentLoadingArgs::get_NavigationId(UINT64* id) {
  const call c("ICoreWebView2ContentLoadingEventArgs::get_NavigationId");
  return out_value(id, m_id);
}

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* value) {
  const call c("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess");
  return out_value<BOOL>(value, m_success);
}

HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) {
  const call c("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus");
  return out_value(status, m_status);
}

HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* id) {
  const call c("ICoreWebView2NavigationCompletedEventArgs::get_NavigationId");
  return out_value(id, m_id);
}

HRESULT NewWindowArgs::get_Uri(LPWSTR* uri) {
  const call c("ICoreWebView2NewWindowRequestedEventArgs::get_Uri");
  return out_text(uri, m_uri);
}

// Only records the flag; the last handler or deferral to set it wins.
HRESULT NewWindowArgs::put_Handled(BOOL handled) {
  const call c("ICoreWebView2NewWindowRequestedEventArgs::put_Handled");
  m_handled = handled;
  return S_OK;
}

HRESULT NewWindowArgs::get_Handled(BOOL* handled) {
  const call c("ICoreWebView2NewWindowRequestedEventArgs::get_Handled");
  return out_value(handled, m_handled);
}

HRESULT NewWindowArgs::get_IsUserInitiated(BOOL* value) {
  const call c("ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated");
  return out_value<BOOL>(value, m_user);
}

HRESULT NewWindowArgs::get_NewWindow(ICoreWebView2** window) {
  const call c("ICoreWebView2NewWindowRequestedEventArgs::get_NewWindow");
  return out_value<ICoreWebView2*>(window, nullptr); // put_NewWindow is not implemented
}

HRESULT NewWindowArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  const call c("ICoreWebView2NewWindowRequestedEventArgs::GetDeferral");
  return take_deferral(deferral, static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(this));
}

HRESULT WebMessageArgs::get_Source(LPWSTR* source) {
  const call c("ICoreWebView2WebMessageReceivedEventArgs::get_Source");
  return out_text(source, m_source);
}

HRESULT WebMessageArgs::get_WebMessageAsJson(LPWSTR* json) {
  const call c("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson");
  return out_text(json, m_json);
}

// Checks the pointer itself rather than leaving it to out_text, because the branch for other
// messages writes through it as well.
HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* text) {
  const call c("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
  if (text == nullptr) {
    return E_POINTER;
  }
  // Tests whether there is a string, not whether it has characters, so an empty string message
  // still succeeds.
  if (!m_text) {
    *text = nullptr;
    return E_INVALIDARG; // the message is not a string
  }
  return out_text(text, *m_text);
}

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  const call c("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind");
  return out_value(kind, m_kind);
}

HRESULT AcceleratorKeyArgs::get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) {
  const call c("ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventKind");
  // WM_KEYDOWN is the default; the other three key messages are mapped below. The system kinds are
  // for keys pressed with Alt.
  COREWEBVIEW2_KEY_EVENT_KIND value = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  if (m_message == WM_KEYUP) {
    value = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  } else if (m_message == WM_SYSKEYDOWN) {
    value = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  } else if (m_message == WM_SYSKEYUP) {
    value = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  }
  return out_value(kind, value);
}

HRESULT AcceleratorKeyArgs::get_VirtualKey(UINT* key) {
  const call c("ICoreWebView2AcceleratorKeyPressedEventArgs::get_VirtualKey");
  return out_value(key, static_cast<UINT>(m_key));
}

// Key messages use just the low 32 bits of lparam, so narrowing it on 64-bit Windows loses
// nothing.
HRESULT AcceleratorKeyArgs::get_KeyEventLParam(INT* lparam) {
  const call c("ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventLParam");
  return out_value(lparam, static_cast<INT>(m_lparam));
}

HRESULT AcceleratorKeyArgs::get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) {
  const call c("ICoreWebView2AcceleratorKeyPressedEventArgs::get_PhysicalKeyStatus");
  const auto bits = static_cast<UINT32>(m_lparam);
  // Unpacks the key message's bits: repeat count in 0 to 15, scan code in 16 to 23, then extended
  // key, Alt held, key was down, and key released. For 0xC01C0001 that is count 1, scan code 0x1C,
  // not extended, no Alt, was down, released.
  return out_value(status, COREWEBVIEW2_PHYSICAL_KEY_STATUS{
                               bits & 0xFFFF, (bits >> 16) & 0xFF, (bits >> 24) & 1 ? TRUE : FALSE,
                               (bits >> 29) & 1 ? TRUE : FALSE, (bits >> 30) & 1 ? TRUE : FALSE,
                               (bits >> 31) & 1 ? TRUE : FALSE});
}

HRESULT AcceleratorKeyArgs::get_Handled(BOOL* handled) {
  const call c("ICoreWebView2AcceleratorKeyPressedEventArgs::get_Handled");
  return out_value(handled, m_handled);
}

HRESULT AcceleratorKeyArgs::put_Handled(BOOL handled) {
  const call c("ICoreWebView2AcceleratorKeyPressedEventArgs::put_Handled");
  m_handled = handled;
  return S_OK;
}

} // namespace standin
