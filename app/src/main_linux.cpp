// Saydeck's entry point on Linux. A release build reads no command-line arguments; a build
// with automation support accepts --automation, which WebKitWebDriver passes when a test
// drives the window, and --goof-url URL (see ShellOptions).

#include "saydeck/shell.hpp"
#include "saydeck/startup_marks.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
  saydeck::startup_mark("main");
  saydeck::ShellOptions options;
#ifdef SAYDECK_AUTOMATION
  for (int k = 1; k < argc; ++k) {
    const std::string_view flag = argv[k];
    if (flag == "--automation") {
      options.automation = true;
    } else if (flag == "--goof-url" && k + 1 < argc) {
      options.goof_url = argv[++k];
    }
  }
#else
  (void)argc;
  (void)argv;
#endif
  const int status = saydeck::run_shell(options);
  // A task may still be running on a worker: a joke request waits up to its time limit, and
  // a folder chooser left open never answers once the window is gone. The process ends now,
  // neither waiting for them nor running the exit handlers of the libraries under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
