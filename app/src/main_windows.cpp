// Saydeck's entry point on Windows, a program without a console. A release build reads no
// command-line arguments; a test build accepts --self-test (see ShellOptions).
//
// A failure to start is shown in a message box titled "Saydeck" as well as written to
// standard error: with no console the user would otherwise see nothing at all.

#include "bindcore/win32.hpp"
#include "saydeck/shell.hpp"

#include <cstdio>
#include <shellapi.h>
#include <string>

namespace saydeck {

void report_start_failure(std::string_view reason) {
  const std::string text =
      "error while running " + std::string(APP_NAME) + ": " + std::string(reason);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  const auto wide_text = bindcore::win32::to_wide(text);
  const auto wide_title = bindcore::win32::to_wide(APP_NAME);
  ::MessageBoxW(nullptr, wide_text ? wide_text->c_str() : L"error while running Saydeck",
                wide_title ? wide_title->c_str() : L"Saydeck",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace saydeck

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int /*show*/) {
  saydeck::ShellOptions options;
#ifdef SAYDECK_AUTOMATION
  int count = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int k = 1; args != nullptr && k < count; ++k) {
    if (std::wstring_view(args[k]) == L"--self-test") {
      options.self_test = true;
    }
  }
  ::LocalFree(static_cast<HLOCAL>(args));
#endif
  return saydeck::run_shell(options);
}
