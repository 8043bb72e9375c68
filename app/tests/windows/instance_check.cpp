// Stands in for a Saydeck that is already running, for the single-instance test: holds the
// instance mutex and shows a minimised window of Saydeck's class. Prints "ready" once the
// window is up, then waits for a later start to bring the window forward: ends with 0 once it
// is restored and in the foreground, with 1 when that has not happened within 30 seconds.

#include "saydeck/instance_win32.hpp"

#include <cstdio>

namespace {

constexpr UINT_PTR LOOK_TIMER = 1;
constexpr UINT LOOK_EVERY_MS = 100;
constexpr DWORD GIVE_UP_MS = 30'000;

} // namespace

int main() {
  if (!saydeck::instance::claim()) {
    std::printf("another Saydeck is running already\n");
    return 2;
  }
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = ::DefWindowProcW;
  window_class.hInstance = module;
  window_class.lpszClassName = saydeck::instance::WINDOW_CLASS;
  if (::RegisterClassExW(&window_class) == 0) {
    return 2;
  }
  const HWND window =
      ::CreateWindowExW(0, window_class.lpszClassName, L"Saydeck stand-in", WS_OVERLAPPEDWINDOW,
                        CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr, module, nullptr);
  if (window == nullptr) {
    return 2;
  }
  ::ShowWindow(window, SW_SHOWMINNOACTIVE);
  if (::IsIconic(window) == FALSE) {
    std::printf("the window did not start minimised\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  ::SetTimer(window, LOOK_TIMER, LOOK_EVERY_MS, nullptr);
  const ULONGLONG deadline = ::GetTickCount64() + GIVE_UP_MS;
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::DispatchMessageW(&message);
    if (::IsIconic(window) == FALSE && ::GetForegroundWindow() == window) {
      std::printf("brought forward\n");
      return 0;
    }
    if (::GetTickCount64() > deadline) {
      std::printf("not brought forward: %s\n",
                  ::IsIconic(window) != FALSE ? "still minimised" : "not in the foreground");
      return 1;
    }
  }
  return 1;
}
