#pragma once

// What differs by platform, behind one small interface (platform_linux.cpp,
// platform_windows.cpp). Everything else in appcore is written against this alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace appcore {

// The application identifier; the data folder is named after it.
inline constexpr std::string_view APP_IDENTIFIER = "com.tarnel.saydeck";

// The text every operation that needs the data folder fails with when it can't be found.
inline constexpr std::string_view UNKNOWN_PATH = "unknown path";

namespace platform {

// The per-user data folder (it may not exist yet), or "unknown path".
// Linux: $XDG_DATA_HOME/com.tarnel.saydeck, else $HOME/.local/share/com.tarnel.saydeck.
// Windows: the roaming application-data known folder joined with the identifier.
[[nodiscard]] tl::expected<std::string, std::string> data_dir();

// The Steam folders to search, in order.
// Linux: each existing Steam root that holds a steamapps folder, de-duplicated by real path.
// Windows: the registry value HKCU\Software\Valve\Steam\SteamPath, when present.
[[nodiscard]] std::vector<std::string> steam_roots();

// The account signed in to Steam now, as its userdata folder number.
// Windows: the registry value HKCU\Software\Valve\Steam\ActiveProcess\ActiveUser, a DWORD
// that is 0 while Steam is not running; nothing then, or when it is missing or not a DWORD.
// Linux: Steam keeps no such record, so nothing.
[[nodiscard]] std::optional<std::uint32_t> active_steam_user();

} // namespace platform

} // namespace appcore
