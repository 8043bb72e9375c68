// Saydeck's entry point on Windows, a program without a console. A release build reads no
// command-line arguments; a test build accepts --self-test and --goof-url URL (see
// ShellOptions).

#include "bindcore/win32.hpp"
#include "saydeck/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <shellapi.h>
#include <string_view>

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int /*show*/) {
  saydeck::ShellOptions options;
#ifdef SAYDECK_AUTOMATION
  int count = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int k = 1; args != nullptr && k < count; ++k) {
    const std::wstring_view flag = args[k];
    if (flag == L"--self-test") {
      options.self_test = true;
    } else if (flag == L"--goof-url" && k + 1 < count) {
      options.goof_url = bindcore::win32::to_utf8(args[++k]);
    }
  }
  ::LocalFree(static_cast<HLOCAL>(args));
#endif
  const int status = saydeck::run_shell(options);
  // A task may still be running on a worker: a joke request waits up to its time limit, and
  // a folder chooser left open never answers once the window is gone. The process ends now,
  // neither waiting for them nor running the exit handlers of the libraries under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
