#pragma once

// The desktop shell: one window holding a web view that shows the embedded page and carries
// its command calls to the dispatcher.

#include <optional>
#include <string>
#include <string_view>

namespace saydeck {

inline constexpr std::string_view APP_NAME = "Saydeck";
inline constexpr std::string_view APP_VERSION = "0.1.0";

// The private origin the page is served under, and its start address.
inline constexpr std::string_view APP_SCHEME = "saydeck";
inline constexpr std::string_view APP_ORIGIN = "saydeck://app";
inline constexpr std::string_view START_URL = "saydeck://app/index.html";

// The folder chooser's title: "…" is U+2026, the backslashes single.
inline constexpr std::string_view PICKER_TITLE =
    "Choose CS2's cfg folder (\u2026\\game\\csgo\\cfg)";

struct ShellOptions {
  // Lets WebKitWebDriver drive the window (test builds only).
  bool automation = false;
};

// Opens the window and runs the event loop until it closes. Returns the process status;
// a failure to start is reported as "error while running Saydeck: {reason}".
int run_shell(const ShellOptions& options);

// Shows the folder chooser on the main thread and waits there for the answer: the chosen
// folder as text, or nothing when cancelled or not a local path. Call from a worker thread
// while the main loop runs.
[[nodiscard]] std::optional<std::string> pick_folder_from_worker();

} // namespace saydeck
