// Plays the taskbar button of the running Saydeck, for the tests of what the window does when
// it is minimised and brought back: Xvfb has no window manager to do it, and Wine's windows
// take these requests only from Windows' side.
//
//   taskbar_check.exe minimize    // as a click on the button of the active window
//   taskbar_check.exe restore     // as a click on the button of a minimised window
//
// Exits 0 once the window is in the state asked for, 1 otherwise.

#include "saydeck/instance_win32.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool minimize = argc == 2 && std::strcmp(argv[1], "minimize") == 0;
  const bool restore = argc == 2 && std::strcmp(argv[1], "restore") == 0;
  if (!minimize && !restore) {
    std::printf("usage: taskbar_check.exe minimize|restore\n");
    return 2;
  }
  const HWND window = ::FindWindowW(saydeck::instance::WINDOW_CLASS, nullptr);
  if (window == nullptr) {
    std::printf("no Saydeck window\n");
    return 1;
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
