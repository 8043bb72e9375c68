#pragma once

// Finding CS2's cfg folder through Steam's own records. Only reads; never fails: every
// problem on the way just means fewer candidates.
//
//   auto cfg = detect_cfg_dir(platform::steam_roots());
//   // e.g. "/home/ann/.local/share/Steam/steamapps/common/Counter-Strike Global
//   //       Offensive/game/csgo/cfg", or nothing

#include "bindcore/json.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace appcore {

// The library folders named in the text of a `libraryfolders.vdf`, in file order: the value
// of every entry keyed "path" (any case), at any depth. The text is read as KeyValues with
// Steam's escapes (a backslash takes the next character literally, so D:\\SteamLibrary
// names D:\SteamLibrary); a text the reader refuses names no folders, and the fault says
// why, as keyvalues::parse gives it: "expected a quoted string at line 1 column 1".
[[nodiscard]] tl::expected<std::vector<std::string>, bindcore::json::Error>
library_folders(std::string_view vdf_text);

// The cfg folder inside a Steam library:
// {library}/steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg, joined by the
// platform's separator rule.
[[nodiscard]] std::string cfg_dir_in(std::string_view library);

// For each Steam folder in turn: its libraries (from steamapps/libraryfolders.vdf, read as
// UTF-8; anything else, or a fault, counts as no libraries), then the Steam folder itself. The
// first candidate whose cfg folder exists as a folder wins.
[[nodiscard]] std::optional<std::string> detect_cfg_dir(std::span<const std::string> steam_roots);

} // namespace appcore
