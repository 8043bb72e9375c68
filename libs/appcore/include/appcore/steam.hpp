#pragma once

// Finding CS2's cfg folder through Steam's own records. Only reads; never fails: every
// problem on the way just means fewer candidates.
//
//   auto cfg = detect_cfg_dir(platform::steam_roots());
//   // e.g. "/home/ann/.local/share/Steam/steamapps/common/Counter-Strike Global
//   //       Offensive/game/csgo/cfg", or nothing

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace appcore {

// The library folders named in the text of a `libraryfolders.vdf`, in file order. Read line
// by line, not as a structure: a line (ending at a line feed, a carriage return before it
// dropped) names a folder when its first quoted token is "path" in any ASCII case and a
// second quoted token follows. In a token a backslash takes the next character literally, as
// Steam writes them, so D:\\SteamLibrary names D:\SteamLibrary. Any other line names
// nothing, so a list that is cut short or damaged still gives every folder on its whole
// "path" lines.
[[nodiscard]] std::vector<std::string> library_folders(std::string_view vdf_text);

// The cfg folder inside a Steam library:
// {library}/steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg, joined by the
// platform's separator rule.
[[nodiscard]] std::string cfg_dir_in(std::string_view library);

// The libraries in which CS2 is looked for, in order: for each Steam folder in turn, its
// libraries (from steamapps/libraryfolders.vdf, read as UTF-8; anything else counts as no
// libraries), then the Steam folder itself. Neither de-duplicated nor tested for existence.
[[nodiscard]] std::vector<std::string> steam_libraries(std::span<const std::string> steam_roots);

// The first of steam_libraries(steam_roots) whose cfg folder (cfg_dir_in) exists as a
// folder, a link followed to its target: the library CS2 is installed in.
[[nodiscard]] std::optional<std::string> cs2_library(std::span<const std::string> steam_roots);

// That library's cfg folder: cfg_dir_in(*cs2_library(steam_roots)), or nothing.
[[nodiscard]] std::optional<std::string> detect_cfg_dir(std::span<const std::string> steam_roots);

} // namespace appcore
