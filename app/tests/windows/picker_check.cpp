// A test program for the folder picker on Windows: a window of its own on the main thread,
// and a worker that asks for a folder through the same path the pick_cfg_dir command takes,
// opened on START when given. Prints "picked: ..." (the JSON of the answer) and "worker went
// on", then ends.
//
//   picker_check.exe [START]

#include "bindcore/json.hpp"
#include "bindcore/win32.hpp"
#include "saydeck/picker_win32.hpp"
#include "saydeck/ui_thread_win32.hpp"

#include <cstdio>
#include <objbase.h>
#include <optional>
#include <shellapi.h>
#include <string>
#include <thread>

namespace {

// The first argument, from the UTF-16 command line: the folder may have any name.
std::optional<std::string> start_folder() {
  int count = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::optional<std::string> start;
  if (args != nullptr && count > 1) {
    start = bindcore::win32::to_utf8(args[1]);
  }
  ::LocalFree(static_cast<HLOCAL>(args));
  return start;
}

} // namespace

int main() {
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return 2;
  }
  saydeck::ui_thread::attach();
  const HWND owner =
      ::CreateWindowExW(0, L"STATIC", L"picker check", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr, nullptr, nullptr);
  const DWORD main_thread = ::GetCurrentThreadId();
  std::thread worker([owner, main_thread, start = start_folder()] {
    const auto answer = saydeck::pick_folder_on_ui_thread([owner] { return owner; }, start);
    const std::string text = answer ? bindcore::json::write(bindcore::json::Value::string(*answer))
                                    : std::string("null");
    std::printf("picked: %s\n", text.c_str());
    std::printf("worker went on\n");
    std::fflush(stdout);
    ::PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
  });
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  worker.join();
  return 0;
}
