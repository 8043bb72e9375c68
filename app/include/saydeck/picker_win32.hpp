#pragma once

// Windows only: the folder picker.

#include "bindcore/win32.hpp"

#include <functional>
#include <optional>
#include <string>

namespace saydeck {

// Shows the folder dialog owned by `owner`, opened on `start` when given (else where Windows
// would open it), and waits for the user, on the calling thread (the window's): the chosen
// folder as text, an unpaired surrogate in its name as U+FFFD, or nothing when cancelled or
// not a local path.
[[nodiscard]] std::optional<std::string>
show_folder_picker(HWND owner, const std::optional<std::string>& start);

// The same from a worker: the dialog runs on the window's thread (ui_thread_win32.hpp) while
// the worker waits. `owner` is asked there for the window that owns the dialog.
[[nodiscard]] std::optional<std::string>
pick_folder_on_ui_thread(const std::function<HWND()>& owner,
                         const std::optional<std::string>& start);

} // namespace saydeck
