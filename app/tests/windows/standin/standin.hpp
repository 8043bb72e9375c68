#pragma once

// The stand-in WebView2 loader for the Windows tests: what its parts share.
//
// The real saydeck.exe loads it as WebView2Loader.dll from beside itself. It answers the
// WebView2 interfaces (the SDK's own header, so every signature is the SDK's) and carries
// every call and event over one local TCP connection to the tests' engine (engine.mjs), which
// runs the page in Debian's Chromium. One JSON message per line, both ways.
//
// It also checks the rules the runtime sets for its caller, and reports each break to the
// engine, which fails the test: every call on the thread that created the environment; no
// call on a closed controller or its view; Navigate only after the completion of every
// AddScriptToExecuteOnDocumentCreated; and a call of anything it does not implement, by name.
// Handlers are called only from the thread's message loop, never inside a call, as the
// runtime does.

#include "bindcore/json.hpp"
#include "standin_stubs.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <windows.h>

namespace standin {

namespace json = bindcore::json;

// ---- the engine ------------------------------------------------------------------------

// Connects to the engine on 127.0.0.1 at the port SAYDECK_STANDIN_PORT names; false when it
// cannot. Later messages from the engine are handled on the calling thread's message loop.
bool connect_engine();

// Sends one message {"op": op, ...members} to the engine; from any thread.
void send(std::string_view op, json::Object members = {});

// What the engine sends is handed to this, on the loop's thread (see webview.cpp).
void on_engine_message(const json::Value& message);

// ---- the loop --------------------------------------------------------------------------

// Runs `task` later on the environment's thread, from its message loop; after `delay_ms`.
void post(std::function<void()> task, unsigned delay_ms = 0);

// ---- rules -----------------------------------------------------------------------------

// A break of the rules: reported to the engine (which fails the test) and on stderr.
void report_break(const std::string& text);

// A QueryInterface the stand-in answers with E_NOINTERFACE: noted by the interface's name.
void note_no_interface(const char* object, REFIID iid);

// The environment's thread: set once, by the call that creates the environment.
void set_owner_thread();

// Marks one call from the caller into the stand-in: checks the thread, and that a handler is
// never called while it runs.
class call {
public:
  explicit call(const char* method);
  ~call();
  call(const call&) = delete;
  call& operator=(const call&) = delete;
};

// Whether a call from the caller is running now (a handler must not be called then).
bool inside_call();

// Calls a handler from the loop: never inside a call. While one handler runs, engine messages
// that arrive through a message loop it runs wait until it has returned.
template <class F>
void raise(const char* event, F&& invoke) {
  extern int g_handlers_running;
  if (inside_call()) {
    report_break(std::string("stand-in fault: ") + event + " raised inside a call");
  }
  ++g_handlers_running;
  invoke();
  --g_handlers_running;
}

// ---- COM ---------------------------------------------------------------------------------

// A COM object of interface stub `Stub`, counted by its references. COM interfaces have no
// virtual destructor by design: an object is only ever destroyed by its own Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Stub>
class object : public Stub {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || answers(riid)) {
      *out = static_cast<Stub*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    note_no_interface(name(), riid);
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) {
      delete this;
    }
    return left;
  }

protected:
  virtual ~object() = default;
  // The interfaces this object answers, besides IUnknown.
  [[nodiscard]] virtual bool answers(REFIID riid) const = 0;
  [[nodiscard]] virtual const char* name() const = 0;

private:
  std::atomic<ULONG> m_refs{1};
};
#pragma GCC diagnostic pop

// Holds one reference.
template <class T>
class ref {
public:
  ref() = default;
  explicit ref(T* p, bool add = true) : m_p(p) {
    if (m_p != nullptr && add) {
      m_p->AddRef();
    }
  }
  ref(const ref& other) : ref(other.m_p) {}
  ref& operator=(const ref& other) {
    ref copy(other);
    std::swap(m_p, copy.m_p);
    return *this;
  }
  ~ref() {
    if (m_p != nullptr) {
      m_p->Release();
    }
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // A new reference for an out parameter.
  T* share() const {
    if (m_p != nullptr) {
      m_p->AddRef();
    }
    return m_p;
  }

private:
  T* m_p = nullptr;
};

// The handlers added for one event, by token.
template <class H>
class handlers {
public:
  HRESULT add(H* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) {
      return E_INVALIDARG;
    }
    token->value = ++m_next;
    m_all.emplace(token->value, ref<H>(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    m_all.erase(token.value);
    return S_OK;
  }
  void clear() { m_all.clear(); }
  [[nodiscard]] bool empty() const { return m_all.empty(); }
  // Calls each handler added, in order; a copy, since a handler may remove itself.
  template <class F>
  void each(F&& invoke) const {
    const auto copy = m_all;
    for (const auto& [token, handler] : copy) {
      invoke(handler.get());
    }
  }

private:
  std::int64_t m_next = 0;
  std::map<std::int64_t, ref<H>> m_all;
};

// CoTaskMemAlloc'd copy of a text, as the runtime hands out strings.
LPWSTR task_string(std::wstring_view text);

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

// Members of an engine message, with defaults.
std::string text_of(const json::Value& message, std::string_view name);
double number_of(const json::Value& message, std::string_view name);
bool flag_of(const json::Value& message, std::string_view name);

inline json::Value text(std::string_view s) {
  return json::Value::string(std::string(s));
}
inline json::Value number(double d) {
  return json::Value::f64(d);
}
inline json::Value flag(bool b) {
  return json::Value::boolean(b);
}

// ---- input (input.cpp) ---------------------------------------------------------------------

class input_target {
public:
  virtual ~input_target() = default;
  // The window's scale (its DPI / 96) times the zoom factor: physical pixels per CSS pixel.
  [[nodiscard]] virtual double css_scale() const = 0;
  // A key pressed or released while the web view has the focus. Returns true when the
  // caller's AcceleratorKeyPressed handler took it.
  virtual bool accelerator_key(UINT message, WPARAM key, LPARAM lparam) = 0;
  // A browser shortcut: "reload", "print", "find", "zoom_in", "zoom_out", "zoom_reset".
  virtual void browser_shortcut(std::string_view what) = 0;
  [[nodiscard]] virtual bool accelerators_enabled() const = 0;
  [[nodiscard]] virtual bool zoom_enabled() const = 0;
};

// The web view's own child window of `parent`, whose input goes to the page.
HWND make_view_window(HWND parent, input_target* target);

} // namespace standin
