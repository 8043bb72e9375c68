// Does to the running Saydeck's window what the taskbar does, and says where the window is,
// for the tests of the window's place and of what it does when minimised and brought back:
// Xvfb has no window manager or taskbar, and X sees only the inside of a Wine window.
//
//   window_check.exe minimize    // a click on the button of the active window
//   window_check.exe restore     // a click on the button of a minimised window
//   window_check.exe where       // "window L T R B" and "work L T R B": the window's outer
//                                // rectangle and its monitor's work area, in pixels
//
// Exits 0 when the window was found and is in the state asked for, 1 otherwise.

#include "saydeck/instance_win32.hpp"

#include <cstdio>
#include <cstring>

namespace {

void print_rect(const char* name, const RECT& rect) {
  std::printf("%s %ld %ld %ld %ld\n", name, rect.left, rect.top, rect.right, rect.bottom);
}

} // namespace

int main(int argc, char** argv) {
  const char* command = argc == 2 ? argv[1] : "";
  const bool minimize = std::strcmp(command, "minimize") == 0;
  const bool restore = std::strcmp(command, "restore") == 0;
  const bool where = std::strcmp(command, "where") == 0;
  if (!minimize && !restore && !where) {
    std::printf("usage: window_check.exe minimize|restore|where\n");
    return 2;
  }
  // The window's real pixels, not a 96 DPI program's scaled view of them.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const HWND window = ::FindWindowW(saydeck::instance::WINDOW_CLASS, nullptr);
  if (window == nullptr) {
    std::printf("no Saydeck window\n");
    return 1;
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
