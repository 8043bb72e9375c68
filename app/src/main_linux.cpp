// Saydeck's entry point on Linux. A release build reads no command-line arguments; a build
// with automation support accepts only --automation, which WebKitWebDriver passes when a test
// drives the window.

#include "saydeck/shell.hpp"

#include <string_view>

int main(int argc, char** argv) {
  saydeck::ShellOptions options;
#ifdef SAYDECK_AUTOMATION
  for (int k = 1; k < argc; ++k) {
    if (std::string_view(argv[k]) == "--automation") {
      options.automation = true;
    }
  }
#else
  (void)argc;
  (void)argv;
#endif
  return saydeck::run_shell(options);
}
