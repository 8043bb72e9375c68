// Does to the running Saydeck's window what the taskbar does, and says where the window is,
// for the tests of the window's place and of what it does when minimised and brought back:
// Xvfb has no window manager or taskbar, and X sees only the inside of a Wine window.
//
//   window_check.exe minimize    // a click on the button of the active window
//   window_check.exe restore     // a click on the button of a minimised window
//   window_check.exe where       // "window L T R B" and "work L T R B": the window's outer
//                                // rectangle and its monitor's work area, in pixels
//   window_check.exe focus       // the keyboard focus handed to the window itself, as a
//                                // closed control or another program's SetFocus does,
//                                // without activating it: WM_SETFOCUS alone
//   window_check.exe activate    // the window activated while the keyboard focus is on the
//                                // window itself (it came there while the page could not
//                                // take it): WM_ACTIVATE alone
//
// Exits 0 when the window was found and is in the state asked for (focus and activate: the
// message was sent; they print "focus in the page" or "focus on the window", where the keys
// go once the window has handled it), 1 otherwise.

#include "saydeck/instance_win32.hpp"

#include <cstdio>
#include <cstring>

namespace {

void print_rect(const char* name, const RECT& rect) {
  std::printf("%s %ld %ld %ld %ld\n", name, rect.left, rect.top, rect.right, rect.bottom);
}

// focus and activate. This thread joins the window's input, so that it sees and sets the
// keyboard focus of the window's thread; the focus is in the page's window to begin with.
int move_focus(HWND window, bool activate) {
  const DWORD window_thread = ::GetWindowThreadProcessId(window, nullptr);
  if (::AttachThreadInput(::GetCurrentThreadId(), window_thread, TRUE) == 0) {
    std::printf("cannot join the window's input\n");
    return 1;
  }
  const HWND page = ::GetFocus();
  if (page == nullptr || ::GetParent(page) != window) {
    std::printf("the keys are not in the page to begin with\n");
    return 1;
  }
  if (activate) {
    // With the page's window disabled the window's own WM_SETFOCUS cannot hand the focus on,
    // so it stays on the window; then only the activation can.
    ::EnableWindow(page, FALSE);
    ::SetFocus(window);
    ::EnableWindow(page, TRUE);
    if (::GetFocus() != window) {
      std::printf("the focus did not stay on the window\n");
      return 1;
    }
    ::SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
  } else {
    ::SetFocus(window);
  }
  std::printf("%s\n", ::GetFocus() == page ? "focus in the page" : "focus on the window");
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const char* command = argc == 2 ? argv[1] : "";
  const bool minimize = std::strcmp(command, "minimize") == 0;
  const bool restore = std::strcmp(command, "restore") == 0;
  const bool where = std::strcmp(command, "where") == 0;
  const bool focus = std::strcmp(command, "focus") == 0;
  const bool activate = std::strcmp(command, "activate") == 0;
  if (!minimize && !restore && !where && !focus && !activate) {
    std::printf("usage: window_check.exe minimize|restore|where|focus|activate\n");
    return 2;
  }
  // The window's real pixels, not a 96 DPI program's scaled view of them.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const HWND window = ::FindWindowW(saydeck::instance::WINDOW_CLASS, nullptr);
  if (window == nullptr) {
    std::printf("no Saydeck window\n");
    return 1;
  }
  if (focus || activate) {
    return move_focus(window, activate);
  }
  if (where) {
    RECT rect{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (::GetWindowRect(window, &rect) == 0 ||
        ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor) == 0) {
      std::printf("cannot read the window's place\n");
      return 1;
    }
    print_rect("window", rect);
    print_rect("work", monitor.rcWork);
    return 0;
  }
  if (minimize) {
    ::ShowWindow(window, SW_MINIMIZE);
  } else {
    ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
  }
  const bool done = (::IsIconic(window) != FALSE) == minimize;
  std::printf("%s\n", done ? "done" : "the window did not follow");
  return done ? 0 : 1;
}
