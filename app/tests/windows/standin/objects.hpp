#pragma once

// The stand-in's small objects: settings, event arguments, deferrals, web resource requests
// and responses with their headers.

#include "standin.hpp"

#include <optional>
#include <string>
#include <vector>

namespace standin {

using header_list = std::vector<std::pair<std::wstring, std::wstring>>;

// "Name: value" lines, separated by CRLF or LF, as CreateWebResourceResponse takes them.
header_list parse_headers(std::wstring_view text);

// The host's settings. The macro makes a getter, a setter and a public BOOL for each flag; the
// setter stores the value and sends it to the engine under the flag's name, while the getter reads
// the stored copy. The starting value in the list is not sent, so a change to it here does not
// reach the engine by itself. All flags but password autosave start as TRUE.
class Settings final : public object<ICoreWebView2Settings6_stub> {
public:
  // clang-format off
#define STANDIN_FLAG(name, start)                                                               \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {                                \
    const call c("ICoreWebView2Settings::get_" #name);                                         \
    if (value == nullptr) { return E_POINTER; }                                                \
    *value = m_##name;                                                                         \
    return S_OK;                                                                               \
  }                                                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                                 \
    const call c("ICoreWebView2Settings::put_" #name);                                         \
    m_##name = value;                                                                          \
    send("setting", {json::member("name", text(#name)), json::member("value", flag(value))}); \
    return S_OK;                                                                               \
  }                                                                                            \
  BOOL m_##name = start;
  // clang-format on

  STANDIN_FLAG(IsScriptEnabled, TRUE)
  STANDIN_FLAG(IsWebMessageEnabled, TRUE)
  STANDIN_FLAG(AreDefaultScriptDialogsEnabled, TRUE)
  STANDIN_FLAG(IsStatusBarEnabled, TRUE)
  STANDIN_FLAG(AreDevToolsEnabled, TRUE)
  STANDIN_FLAG(AreDefaultContextMenusEnabled, TRUE)
  STANDIN_FLAG(AreHostObjectsAllowed, TRUE)
  STANDIN_FLAG(IsZoomControlEnabled, TRUE)
  STANDIN_FLAG(IsBuiltInErrorPageEnabled, TRUE)
  STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled, TRUE)
  STANDIN_FLAG(IsPasswordAutosaveEnabled, FALSE)
  STANDIN_FLAG(IsGeneralAutofillEnabled, TRUE)
  STANDIN_FLAG(IsPinchZoomEnabled, TRUE)
  STANDIN_FLAG(IsSwipeNavigationEnabled, TRUE)
#undef STANDIN_FLAG

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override;
  // Unlike the flags, a text value: it is kept as UTF-16 for the host and sent as UTF-8.
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;

private:
  // Says which interface ids the object passes for; an id missing from the list is not recognised
  // here, even if the stub has its methods.
  bool answers(REFIID riid) const override;
  const char* name() const override {
    return "ICoreWebView2Settings";
  }
  std::wstring m_user_agent;
};

// A deferral: calls `done` once, when completed.
class Deferral final : public object<ICoreWebView2Deferral_stub> {
public:
  // `owner` is the object `done` works on. Releasing a deferral without calling Complete does not
  // run `done`, so the answer it holds back stays held.
  Deferral(std::function<void()> done, IUnknown* owner) : m_done(std::move(done)), m_owner(owner) {}
  HRESULT STDMETHODCALLTYPE Complete() override;

private:
  bool answers(REFIID riid) const override { return IsEqualIID(riid, IID_ICoreWebView2Deferral); }
  const char* name() const override { return "ICoreWebView2Deferral"; }
  // Empty once completed, which is how Complete knows a second call.
  std::function<void()> m_done;
  // Keeps the event arguments alive after the handler returns, since `done` points into them
  // without owning them.
  ref<IUnknown> m_owner;
};

// Headers of a request or of a response.
class RequestHeaders final : public object<ICoreWebView2HttpRequestHeaders_stub> {
public:
  explicit RequestHeaders(header_list all) : m_all(std::move(all)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  // Replaces all headers of the name, in contrast to AppendHeader on a response.
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override;
  // Names keep the case they came with and may repeat; the methods ignore case when they compare.
  header_list m_all;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2HttpRequestHeaders);
  }
  const char* name() const override { return "ICoreWebView2HttpRequestHeaders"; }
};

// Headers of a response can be added to but not replaced or removed, so a repeated name keeps all
// its values in order.
class ResponseHeaders final : public object<ICoreWebView2HttpResponseHeaders_stub> {
public:
  explicit ResponseHeaders(header_list all) : m_all(std::move(all)) {}
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  // Public because Response::to_json walks the list directly instead of going through the COM
  // methods.
  header_list m_all;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2HttpResponseHeaders);
  }
  const char* name() const override { return "ICoreWebView2HttpResponseHeaders"; }
};

// A request as the page made it. Address and method are fixed at construction; only the headers
// can be changed by the host.
class Request final : public object<ICoreWebView2WebResourceRequest_stub> {
public:
  Request(std::wstring uri, std::wstring method, header_list headers)
      : m_uri(std::move(uri)), m_method(std::move(method)),
        m_headers(new RequestHeaders(std::move(headers)), false) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2WebResourceRequest);
  }
  const char* name() const override { return "ICoreWebView2WebResourceRequest"; }
  std::wstring m_uri;
  std::wstring m_method;
  // Held as the concrete class and converted to its interface when handed out. Changes a host
  // makes through that interface are made to the request's own list.
  ref<RequestHeaders> m_headers;
};

// The answer a host builds for a request. It can be changed until to_json reads it, so a host with
// a deferral may still set status, reason or content after its handler has returned.
class Response final : public object<ICoreWebView2WebResourceResponse_stub> {
public:
  // `content` may be null, for a response without a body.
  Response(IStream* content, int status, std::wstring reason, header_list headers)
      : m_content(content), m_status(status), m_reason(std::move(reason)),
        m_headers(new ResponseHeaders(std::move(headers)), false) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;

  // The response as the engine fulfils the request with it.
  [[nodiscard]] json::Value to_json() const;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2WebResourceResponse);
  }
  const char* name() const override { return "ICoreWebView2WebResourceResponse"; }
  // Shared with the host, so its read position matters: what the host has already read or skipped
  // is not sent.
  ref<IStream> m_content;
  int m_status;
  std::wstring m_reason;
  // Never replaced after construction, so to_json uses it without a null check.
  ref<ResponseHeaders> m_headers;
};

// Event arguments whose deferral holds back the engine's answer until it completes.
class deferrable {
public:
  // Starts with no answer set; until set_answer is called, handlers_done and completed deferrals
  // change the state but answer nothing.
  deferrable() = default;
  // What answers the engine: set once, right after the arguments are made.
  void set_answer(std::function<void()> answer) { m_answer = std::move(answer); }
  // After the handlers ran: answers now, unless a deferral is still open.
  void handlers_done() {
    // Set before the attempt, because answer_once refuses while handlers may still take a
    // deferral.
    m_handlers_done = true;
    answer_once();
  }
  // A deferral that keeps `owner`, the arguments, alive until it completes.
  HRESULT take_deferral(ICoreWebView2Deferral** out, IUnknown* owner);

private:
  // Called when the handlers end and when a deferral completes; whichever comes last answers. With
  // one deferral, m_open is 1 when the handlers end, so nothing happens until Complete makes it 0.
  // If Complete comes during the handler, the count is 0 but the flag is still false, and
  // handlers_done answers.
  void answer_once() {
    if (m_handlers_done && m_open == 0 && m_answer) {
      // Moved out first, so the answer is given once even if it leads back here. What the callback
      // holds is let go when the local goes out of scope; as that may be the last reference to
      // these arguments, no member may be used after the call.
      auto answer = std::move(m_answer);
      m_answer = nullptr;
      answer();
    }
  }
  std::function<void()> m_answer;
  // Guards against a deferral that is taken and completed inside one handler while others have yet
  // to run.
  bool m_handlers_done = false;
  // Deferrals taken and not yet completed. A plain int without a lock, so handlers and Complete
  // have to run on one thread.
  int m_open = 0;
};

// Arguments for a request the host may answer itself. The host can put the response at once or
// take a deferral and put it later, before it calls Complete.
class ResourceRequestedArgs final : public object<ICoreWebView2WebResourceRequestedEventArgs_stub>,
                                    public deferrable {
public:
  ResourceRequestedArgs(ref<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : m_request(std::move(request)), m_context(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
  // Null until a handler puts a response, which tells whoever answers the engine that the host
  // supplied none.
  ref<ICoreWebView2WebResourceResponse> m_response;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2WebResourceRequestedEventArgs);
  }
  const char* name() const override { return "ICoreWebView2WebResourceRequestedEventArgs"; }
  // Shared, so the request can outlive these arguments if the host or the engine side keeps it.
  ref<Request> m_request;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
};

// Arguments for a navigation about to start. They offer no deferral, so a host has to decide on
// cancelling while its handler runs.
class NavigationStartingArgs final : public object<ICoreWebView2NavigationStartingEventArgs_stub> {
public:
  NavigationStartingArgs(std::wstring uri, bool user, bool redirected, UINT64 id)
      : m_uri(std::move(uri)), m_user(user), m_redirected(redirected), m_id(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  // Starts as FALSE, so a navigation goes ahead unless a handler objects. Public, so the code that
  // raised the event can read the outcome without a COM call.
  BOOL m_cancel = FALSE;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2NavigationStartingEventArgs);
  }
  const char* name() const override { return "ICoreWebView2NavigationStartingEventArgs"; }
  std::wstring m_uri;
  // Kept as bool and widened to BOOL by the getters, as are the flags of the other arguments fixed
  // at construction.
  bool m_user;
  bool m_redirected;
  UINT64 m_id;
};

// Tells the host that a navigation's content begins to load, and whether it is an error page
// instead of the page asked for. Purely informative: there is nothing to set.
class ContentLoadingArgs final : public object<ICoreWebView2ContentLoadingEventArgs_stub> {
public:
  ContentLoadingArgs(bool error_page, UINT64 id) : m_error_page(error_page), m_id(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2ContentLoadingEventArgs);
  }
  const char* name() const override { return "ICoreWebView2ContentLoadingEventArgs"; }
  bool m_error_page;
  UINT64 m_id;
};

// Tells the host how a navigation ended. Success and error status are passed in separately and not
// checked against each other, so the caller has to keep them consistent.
class NavigationCompletedArgs final
    : public object<ICoreWebView2NavigationCompletedEventArgs_stub> {
public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : m_success(success), m_status(status), m_id(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2NavigationCompletedEventArgs);
  }
  const char* name() const override { return "ICoreWebView2NavigationCompletedEventArgs"; }
  bool m_success;
  COREWEBVIEW2_WEB_ERROR_STATUS m_status;
  UINT64 m_id;
};

// Arguments for a page's wish to open a window. With a deferral the host can decide later, for
// example after asking the user, and set Handled before completing it.
class NewWindowArgs final : public object<ICoreWebView2NewWindowRequestedEventArgs_stub>,
                            public deferrable {
public:
  NewWindowArgs(std::wstring uri, bool user) : m_uri(std::move(uri)), m_user(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  // FALSE until a handler claims the window, and readable by the code that gives the answer.
  BOOL m_handled = FALSE;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs);
  }
  const char* name() const override { return "ICoreWebView2NewWindowRequestedEventArgs"; }
  std::wstring m_uri;
  bool m_user;
};

// A message from the page in two forms. For the string hi, the JSON is "hi" with its quotes and
// the text is hi without them; an object or a number has JSON alone.
class WebMessageArgs final : public object<ICoreWebView2WebMessageReceivedEventArgs_stub> {
public:
  WebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
      : m_source(std::move(source)), m_json(std::move(json)), m_text(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2WebMessageReceivedEventArgs);
  }
  const char* name() const override { return "ICoreWebView2WebMessageReceivedEventArgs"; }
  std::wstring m_source;
  std::wstring m_json;
  // Without a value when the message was not a string, which differs from a string of no
  // characters.
  std::optional<std::wstring> m_text;
};

class ProcessFailedArgs final : public object<ICoreWebView2ProcessFailedEventArgs_stub> {
public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : m_kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2ProcessFailedEventArgs);
  }
  const char* name() const override { return "ICoreWebView2ProcessFailedEventArgs"; }
  COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

// Keeps the raw key message and decodes it when a getter asks, so kind, virtual key and physical
// status all come from the same three numbers.
class AcceleratorKeyArgs final : public object<ICoreWebView2AcceleratorKeyPressedEventArgs_stub> {
public:
  AcceleratorKeyArgs(UINT message, WPARAM key, LPARAM lparam)
      : m_message(message), m_key(key), m_lparam(lparam) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override;
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override;
  HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  // FALSE unless a handler takes the key, so an unclaimed key can go on to the page.
  BOOL m_handled = FALSE;

private:
  bool answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2AcceleratorKeyPressedEventArgs);
  }
  const char* name() const override { return "ICoreWebView2AcceleratorKeyPressedEventArgs"; }
  // Separates press from release and plain from system keys; the virtual key alone does not show
  // either.
  UINT m_message;
  WPARAM m_key;
  LPARAM m_lparam;
};

} // namespace standin
