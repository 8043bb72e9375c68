#pragma once

// Where the cfg folder picker opens: on the folder the player is most likely to want, or as
// near to it as exists, so that picking by hand starts from Steam's own folders (on Linux
// ~/.local/share/Steam, hidden from a folder list that starts in the home folder).
//
//   auto start = picker_start_folder(stored.settings.cfg_dir, platform::steam_roots());
//   // e.g. "/home/ann/.local/share/Steam/steamapps/common", or nothing

#include <optional>
#include <span>
#include <string>

namespace appcore {

// The first of these that is an absolute path to an existing folder (a link followed to its
// target):
// 1. `cfg_dir`, the cfg folder saved in the settings;
// 2. the steamapps/common folder of the library CS2 is installed in (cs2_library);
// 3. the first library's steamapps/common, in the order steam_libraries gives them;
// 4. the first Steam folder in `steam_roots`.
// Nothing when none is: the picker then opens where its toolkit would.
[[nodiscard]] std::optional<std::string>
picker_start_folder(const std::optional<std::string>& cfg_dir,
                    std::span<const std::string> steam_roots);

} // namespace appcore
