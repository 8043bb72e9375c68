// Holds Wine's desktop open for a whole test run. Wine closes its desktop (and explorer.exe
// with it) a second after the last program using it has ended, and a program starting in
// that moment finds a desktop on its way out: a window then fails with "Invalid window
// handle" (1400), and a console program may end at once with status 1 and no output. Between
// tests that moment comes by chance. With this program attached from the start to the end
// of a run, the desktop never closes.
//
//   wine hold_desktop.exe &    // prints "holding" once attached; ended with the server

#include <cstdio>
#include <windows.h>

int main() {
  // An invisible top-level window makes this process a user of the desktop, as any program
  // with a window is.
  const HWND window = ::CreateWindowExW(0, L"STATIC", L"hold_desktop", WS_POPUP, 0, 0, 1, 1,
                                        nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    std::printf("cannot attach to the desktop (%lu)\n", ::GetLastError());
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::DispatchMessageW(&message);
  }
  return 0;
}
