// The Windows shell: a Win32 window holding a WebView2 web view. The page is served from the
// embedded assets under https://saydeck.localhost, its command calls arrive as web messages
// and go through the shared bridge, and replies go back as web messages on this thread.
//
// WebView2Loader.dll is loaded at run time from beside the executable, so a missing loader
// or a missing WebView2 runtime is a failure the user is told about, not a crash.

#include "appcore/platform.hpp"
#include "com_handler_win32.hpp"
#include "commands/assets.hpp"
#include "commands/bridge.hpp"
#include "commands/closing.hpp"
#include "commands/desktop_world.hpp"
#include "commands/dispatcher.hpp"
#include "commands/worker_pool.hpp"
#include "saydeck/instance_win32.hpp"
#include "saydeck/picker_win32.hpp"
#include "saydeck/shell.hpp"
#include "saydeck/ui_thread_win32.hpp"

#include <WebView2.h>
#include <cstdio>
#include <memory>
#include <shlobj.h>
#include <shlwapi.h>
#include <string>

namespace saydeck {
namespace {

using bindcore::win32::to_utf8;
using bindcore::win32::to_wide;

constexpr int WIDTH = 1100;
constexpr int HEIGHT = 760;
constexpr int MIN_WIDTH = 900;
constexpr int MIN_HEIGHT = 600;
constexpr UINT_PTR FLUSH_TIMER = 1;
constexpr DWORD STYLE = WS_OVERLAPPEDWINDOW;
constexpr DWORD EX_STYLE = 0;

constexpr BridgeHost HOST = BridgeHost::webview2;

// The page's answers to the two questions the shell itself asks; never handed to the bridge.
constexpr std::wstring_view FLUSHED = L"saydeck:flushed";
constexpr std::wstring_view SELF_TEST = L"saydeck:self-test:";

// Asks the page to send a save still waiting out its delay, then says it is done.
std::wstring flush_script() {
  return *to_wide(flush_expression() +
                  ".finally(() => window.chrome.webview.postMessage('saydeck:flushed'));");
}

// Test builds: waits for the first screen (drawn once load_state has answered), then sends
// back the title and the number of rows on it.
constexpr const wchar_t* SELF_TEST_SCRIPT = LR"JS((() => {
  const started = Date.now();
  const look = () => {
    const rows = document.querySelectorAll(".row").length;
    if (rows > 0 || Date.now() - started > 20000) {
      window.chrome.webview.postMessage("saydeck:self-test:" +
        JSON.stringify({ title: document.title, rows }));
    } else {
      setTimeout(look, 50);
    }
  };
  look();
})();)JS";

constexpr std::string_view RUNTIME_MISSING =
    "the Microsoft Edge WebView2 Runtime is not installed. Get it from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start Saydeck again";

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using RuntimeVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

std::string hresult_text(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return bindcore::OsError{static_cast<int>(HRESULT_CODE(result))}.text() + " [" + code + "]";
}

// %LOCALAPPDATA%\com.tarnel.saydeck\WebView2: the web view's own files never go beside the
// executable, where an installed program may not write.
tl::expected<std::wstring, std::string> user_data_folder() {
  PWSTR local = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) ||
      local == nullptr) {
    ::CoTaskMemFree(local);
    return tl::unexpected(std::string(appcore::UNKNOWN_PATH));
  }
  std::wstring folder = local;
  ::CoTaskMemFree(local);
  return folder + L"\\" + *to_wide(appcore::APP_IDENTIFIER) + L"\\WebView2";
}

std::wstring take_string(LPWSTR text) {
  std::wstring out = text != nullptr ? text : L"";
  ::CoTaskMemFree(text);
  return out;
}

bool is_app_uri(std::wstring_view uri) {
  return is_app_url(HOST, to_utf8(uri));
}

class Shell {
public:
  explicit Shell(const ShellOptions& options)
      : m_options(options), m_pool(4),
        m_world([this] { return pick_folder_on_ui_thread([this] { return m_window; }); },
                options.goof_url),
        m_commands(m_world, m_pool), m_bridge(m_commands) {}

  // Builds the window and starts the web view; the rest happens in the message loop.
  tl::expected<void, std::string> start() {
    ui_thread::attach();
    const std::wstring folder = bindcore::win32::exe_folder();
    m_loader = ::LoadLibraryExW((folder + L"\\WebView2Loader.dll").c_str(), nullptr,
                                LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_loader == nullptr) {
      return tl::unexpected("WebView2Loader.dll could not be loaded from beside saydeck.exe (" +
                            bindcore::OsError{static_cast<int>(::GetLastError())}.text() + ")");
    }
    auto create = loader_function<CreateEnvironment>("CreateCoreWebView2EnvironmentWithOptions");
    auto version = loader_function<RuntimeVersion>("GetAvailableCoreWebView2BrowserVersionString");
    if (create == nullptr || version == nullptr) {
      return tl::unexpected(std::string("WebView2Loader.dll beside saydeck.exe is not usable"));
    }
    LPWSTR found = nullptr;
    if (FAILED(version(nullptr, &found)) || found == nullptr) {
      ::CoTaskMemFree(found);
      return tl::unexpected(std::string(RUNTIME_MISSING));
    }
    ::CoTaskMemFree(found);
    auto data = user_data_folder();
    if (!data) {
      return tl::unexpected(data.error());
    }
    if (auto window = create_window(); !window) {
      return window;
    }
    const HRESULT started =
        create(nullptr, data->c_str(), nullptr,
               com::make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                   [this](HRESULT result, ICoreWebView2Environment* environment) {
                     return on_environment(result, environment);
                   })
                   .get());
    if (FAILED(started)) {
      return tl::unexpected("couldn't start the web view: " + hresult_text(started));
    }
    return {};
  }

  // Runs the message loop until the window is gone; the failure that ended it, if any.
  tl::expected<void, std::string> run() {
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    // The window is gone, but a save it sent while closing may still be on its way to a slow
    // disk: the process ends only once it has landed.
    m_commands.finish_file_commands();
    if (m_failure) {
      return tl::unexpected(*m_failure);
    }
    return {};
  }

private:
  // A function of the loader DLL, or null. The address comes back typeless; the generic
  // function pointer type in between says the cast is meant.
  template <class F>
  F loader_function(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(m_loader, name)));
  }

  // ---- the window -----------------------------------------------------------------------

  tl::expected<void, std::string> create_window() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &Shell::on_window_message;
    window_class.hInstance = instance;
    window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hIconSm = window_class.hIcon;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = instance::WINDOW_CLASS;
    if (::RegisterClassExW(&window_class) == 0) {
      return tl::unexpected("couldn't make the window: " +
                            bindcore::OsError{static_cast<int>(::GetLastError())}.text());
    }
    const auto title = to_wide(APP_NAME);
    // Placed by the system; sized below once the window's monitor, and so its scale, is known.
    m_window = ::CreateWindowExW(EX_STYLE, window_class.lpszClassName, title->c_str(), STYLE,
                                 CW_USEDEFAULT, CW_USEDEFAULT, WIDTH, HEIGHT, nullptr, nullptr,
                                 instance, this);
    if (m_window == nullptr) {
      return tl::unexpected("couldn't make the window: " +
                            bindcore::OsError{static_cast<int>(::GetLastError())}.text());
    }
    const SIZE outer = outer_size(WIDTH, HEIGHT);
    ::SetWindowPos(m_window, nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(m_window, SW_SHOWNORMAL);
    ::SetForegroundWindow(m_window);
    return {};
  }

  // The outer size of a window whose inside is `width` x `height` logical pixels, at the
  // window's current scale.
  [[nodiscard]] SIZE outer_size(int width, int height) const {
    const UINT dpi = ::GetDpiForWindow(m_window);
    RECT rect{0, 0, ::MulDiv(width, static_cast<int>(dpi), 96),
              ::MulDiv(height, static_cast<int>(dpi), 96)};
    ::AdjustWindowRectExForDpi(&rect, STYLE, FALSE, EX_STYLE, dpi);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
  }

  static LRESULT CALLBACK on_window_message(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Shell*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      if (const auto handled = self->on_message(message, wparam, lparam)) {
        return *handled;
      }
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  std::optional<LRESULT> on_message(UINT message, WPARAM /*wparam*/, LPARAM lparam) {
    switch (message) {
    case WM_GETMINMAXINFO: {
      const SIZE least = outer_size(MIN_WIDTH, MIN_HEIGHT);
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(m_window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      fit_view();
      return 0;
    case WM_CLOSE:
      begin_close();
      return 0;
    case WM_TIMER:
      close_now();
      return 0;
    case WM_DESTROY:
      m_window = nullptr;
      ::PostQuitMessage(m_failure ? 1 : 0);
      return 0;
    default:
      return std::nullopt;
    }
  }

  void fit_view() {
    if (m_controller) {
      RECT bounds{};
      ::GetClientRect(m_window, &bounds);
      m_controller->put_Bounds(bounds);
    }
  }

  // Ends the run with a failure the user is told about.
  void fail(std::string reason) {
    if (!m_failure) {
      m_failure = std::move(reason);
    }
    if (m_window != nullptr) {
      ::DestroyWindow(m_window);
    }
  }

  // ---- closing --------------------------------------------------------------------------

  // Before the window goes, the page sends a save that is still waiting out its delay; the
  // window waits for it at most about a second.
  void begin_close() {
    if (!m_flush.request()) {
      return;
    }
    if (!m_view) {
      close_now();
      return;
    }
    ::SetTimer(m_window, FLUSH_TIMER, static_cast<UINT>(FLUSH_WAIT.count()), nullptr);
    (void)m_view->ExecuteScript(flush_script().c_str(), nullptr);
  }

  // The flush ended or its time ran out: the first of the two closes the window.
  void close_now() {
    if (m_flush.settle() && m_window != nullptr) {
      ::KillTimer(m_window, FLUSH_TIMER);
      ::DestroyWindow(m_window);
    }
  }

  // ---- the web view ---------------------------------------------------------------------

  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
      fail("couldn't start the web view: " + hresult_text(result));
      return S_OK;
    }
    if (m_window == nullptr) {
      return S_OK;
    }
    m_environment = com::ptr<ICoreWebView2Environment>::share(environment);
    const HRESULT started = environment->CreateCoreWebView2Controller(
        m_window, com::make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                      [this](HRESULT done, ICoreWebView2Controller* controller) {
                        return on_controller(done, controller);
                      })
                      .get());
    if (FAILED(started)) {
      fail("couldn't start the web view: " + hresult_text(started));
    }
    return S_OK;
  }

  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
      fail("couldn't start the web view: " + hresult_text(result));
      return S_OK;
    }
    if (m_window == nullptr) {
      return S_OK;
    }
    m_controller = com::ptr<ICoreWebView2Controller>::share(controller);
    if (FAILED(controller->get_CoreWebView2(m_view.put())) || !m_view) {
      fail("couldn't start the web view: no view");
      return S_OK;
    }
    if (const HRESULT set = configure(); FAILED(set)) {
      fail("couldn't set up the web view: " + hresult_text(set));
      return S_OK;
    }
    fit_view();
    (void)controller->put_IsVisible(TRUE);
    (void)controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    (void)m_view->Navigate(to_wide(start_url(HOST))->c_str());
    return S_OK;
  }

  HRESULT configure() {
    com::ptr<ICoreWebView2Settings> settings;
    HRESULT hr = m_view->get_Settings(settings.put());
    if (FAILED(hr)) {
      return hr;
    }
#ifndef SAYDECK_AUTOMATION
    // Release builds: no developer tools and no browser menus, as in any desktop program.
    (void)settings->put_AreDevToolsEnabled(FALSE);
    (void)settings->put_AreDefaultContextMenusEnabled(FALSE);
#endif
    (void)settings->put_IsStatusBarEnabled(FALSE);
    (void)settings->put_AreHostObjectsAllowed(FALSE);

    const auto script = to_wide(bridge_script(BridgeHost::webview2));
    hr = m_view->AddScriptToExecuteOnDocumentCreated(script->c_str(), nullptr);
    if (FAILED(hr)) {
      return hr;
    }
    const auto filter = to_wide(std::string(app_origin(HOST)) + "/*");
    hr = m_view->AddWebResourceRequestedFilter(filter->c_str(),
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) {
      return hr;
    }
    EventRegistrationToken token{};
    hr = m_view->add_WebResourceRequested(
        com::make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return on_resource(args);
            })
            .get(),
        &token);
    if (FAILED(hr)) {
      return hr;
    }
    hr = m_view->add_NavigationStarting(
        com::make_handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              LPWSTR uri = nullptr;
              // Anywhere but the app's own pages: not here, and not in another program.
              if (FAILED(args->get_Uri(&uri)) || !is_app_uri(take_string(uri))) {
                (void)args->put_Cancel(TRUE);
              }
              return S_OK;
            })
            .get(),
        &token);
    if (FAILED(hr)) {
      return hr;
    }
    hr = m_view->add_NewWindowRequested(
        com::make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              (void)args->put_Handled(TRUE); // no second window, ever
              return S_OK;
            })
            .get(),
        &token);
    if (FAILED(hr)) {
      return hr;
    }
    hr = m_view->add_WebMessageReceived(
        com::make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              return on_web_message(args);
            })
            .get(),
        &token);
    if (FAILED(hr) || !m_options.self_test) {
      return hr;
    }
    return m_view->add_NavigationCompleted(
        com::make_handler<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
              (void)m_view->ExecuteScript(SELF_TEST_SCRIPT, nullptr);
              return S_OK;
            })
            .get(),
        &token);
  }

  // Serves the page from memory; any other address under the origin is not found.
  HRESULT on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    com::ptr<ICoreWebView2WebResourceRequest> request;
    LPWSTR raw_uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&raw_uri))) {
      return S_OK;
    }
    const Response served = serve_url(HOST, to_utf8(take_string(raw_uri)));
    com::ptr<IStream> stream;
    *stream.put() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(served.body.data()),
                                        static_cast<UINT>(served.body.size()));
    const auto headers = to_wide("Content-Type: " + std::string(served.mime));
    const auto reason = to_wide(served.reason);
    com::ptr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(m_environment->CreateWebResourceResponse(
            stream.get(), served.status, reason->c_str(), headers->c_str(), response.put()))) {
      (void)args->put_Response(response.get());
    }
    return S_OK;
  }

  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw_text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&raw_text)) &&
        FAILED(args->get_WebMessageAsJson(&raw_text))) {
      return S_OK;
    }
    const std::wstring text = take_string(raw_text);
    const auto send = [this](std::string reply) {
      // Task commands answer from a worker: the view is reached from its own thread only.
      (void)ui_thread::post([this, reply = std::move(reply)] {
        if (m_view) {
          if (const auto wide = to_wide(reply)) {
            (void)m_view->PostWebMessageAsJson(wide->c_str());
          }
        }
      });
    };
    // Calls are answered only from the app's own document.
    LPWSTR raw_source = nullptr;
    if (FAILED(args->get_Source(&raw_source)) || !is_app_uri(take_string(raw_source))) {
      Bridge::refuse(to_utf8(text), send);
      return S_OK;
    }
    if (text == FLUSHED) {
      close_now();
      return S_OK;
    }
    if (text.starts_with(SELF_TEST)) {
      if (m_options.self_test) {
        const std::string report = to_utf8(text.substr(SELF_TEST.size())) + "\n";
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
        ::DestroyWindow(m_window);
      }
      return S_OK;
    }
    m_bridge.handle(to_utf8(text), send);
    return S_OK;
  }

  ShellOptions m_options;
  WorkerPool m_pool;
  DesktopWorld m_world;
  Dispatcher m_commands;
  Bridge m_bridge;
  HMODULE m_loader = nullptr;
  HWND m_window = nullptr;
  com::ptr<ICoreWebView2Environment> m_environment;
  com::ptr<ICoreWebView2Controller> m_controller;
  com::ptr<ICoreWebView2> m_view;
  CloseFlush m_flush;
  std::optional<std::string> m_failure;
};

void report_start_failure(std::string_view reason) {
  const std::string text = start_failure_text(reason);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  const auto wide_text = to_wide(text);
  const auto wide_title = to_wide(APP_NAME);
  ::MessageBoxW(nullptr, wide_text ? wide_text->c_str() : L"error while running Saydeck",
                wide_title ? wide_title->c_str() : L"Saydeck",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace

int run_shell(const ShellOptions& options) {
  // Once per user and session. A self-test checks a window of its own, so it is never sent
  // to another.
  if (!options.self_test && !instance::claim()) {
    instance::bring_running_forward();
    return 0;
  }
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    report_start_failure("COM could not be started");
    return 1;
  }
  // The shell lives until the process ends: a task still waiting on the network or a dialog
  // must not hold up the exit, so it is never torn down.
  auto* shell = new Shell(options);
  auto outcome = shell->start();
  if (outcome) {
    outcome = shell->run();
  }
  if (outcome) {
    return 0;
  }
  if (options.self_test) {
    // A test run: no box for nobody to close, and a skip where no web view can exist.
    const bool skipped = outcome.error() == RUNTIME_MISSING;
    std::fprintf(stderr, "%s%s\n", skipped ? "skipped: " : "",
                 start_failure_text(outcome.error()).c_str());
    return skipped ? SELF_TEST_SKIPPED : 1;
  }
  report_start_failure(outcome.error());
  return 1;
}

} // namespace saydeck
