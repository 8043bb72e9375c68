#pragma once

// Windows only: Saydeck runs once per user and session. The first start holds a named mutex
// for as long as it runs; a later start finds it, brings the running window forward and ends
// without a window of its own.

#include "bindcore/win32.hpp"

#include <string>

namespace saydeck::instance {

// The class of Saydeck's main window, registered by the shell: how a later start finds it.
inline constexpr const wchar_t* WINDOW_CLASS = L"Saydeck";

// "Local\com.tarnel.saydeck.{user SID}": the session's namespace, and the user in the name,
// so that two users in one session (Run as another user) do not stand in each other's way.
// Falls back to the user name when the SID cannot be read.
[[nodiscard]] std::wstring mutex_name();

// Takes the instance mutex, held until the process ends. False when another process of this
// user in this session holds it already. True as well when the mutex cannot be made at all:
// a Saydeck that cannot tell whether it is alone still starts.
[[nodiscard]] bool claim();

// Brings the window of the Saydeck already running forward: restored if minimised, and its
// open dialog, if any, in the foreground. Does nothing while that instance has no window yet
// (it is still starting, or telling the user why it cannot).
void bring_running_forward();

} // namespace saydeck::instance
