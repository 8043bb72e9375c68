// Saydeck's entry point on Linux. A release build reads no command-line arguments; a build
// with automation support accepts only --automation, which WebKitWebDriver passes when a test
// drives the window.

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
    if (std::string_view(argv[k]) == "--automation") {
      options.automation = true;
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
