// The window thread's work queue: a message-only window whose one message runs the closures
// posted to it, so work lands in the thread's ordinary message loop (modal dialogs included).

#include "saydeck/ui_thread_win32.hpp"

#include "bindcore/win32.hpp"

#include <atomic>
#include <future>
#include <memory>

namespace saydeck::ui_thread {
namespace {

constexpr UINT RUN = WM_APP + 1;
std::atomic<HWND> g_target{nullptr};

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == RUN) {
    const std::unique_ptr<std::function<void()>> work(
        reinterpret_cast<std::function<void()>*>(lparam));
    try {
      (*work)();
    } catch (...) {
      // Work that fails says so itself (a call's reply answers with its error); what still
      // escapes must not cross the window procedure.
    }
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

void attach() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &on_message;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"SaydeckUiThread";
  ::RegisterClassW(&window_class);
  g_target = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, window_class.hInstance, nullptr);
}

bool post(std::function<void()> work) {
  const HWND target = g_target;
  if (target == nullptr) {
    return false;
  }
  auto* boxed = new std::function<void()>(std::move(work));
  if (!::PostMessageW(target, RUN, 0, reinterpret_cast<LPARAM>(boxed))) {
    delete boxed;
    return false;
  }
  return true;
}

bool run_and_wait(const std::function<void()>& work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  if (!post([&work, done] {
        work();
        done->set_value();
      })) {
    return false;
  }
  finished.wait();
  return true;
}

} // namespace saydeck::ui_thread
