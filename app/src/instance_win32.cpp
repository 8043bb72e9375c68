// The single instance on Windows: a named mutex per user in the session's namespace, and the
// running window found by its class.

#include "saydeck/instance_win32.hpp"

#include "appcore/platform.hpp"

#include <array>
#include <sddl.h>
#include <vector>

namespace saydeck::instance {
namespace {

// The string form of the user's SID ("S-1-5-21-..."), or nothing.
std::wstring user_sid() {
  HANDLE raw = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw) == FALSE) {
    return {};
  }
  const bindcore::win32::Handle token(raw);
  DWORD size = 0;
  (void)::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) {
    return {};
  }
  // The SID follows the TOKEN_USER in the same buffer, which must be aligned for both.
  std::vector<TOKEN_USER> buffer(size / sizeof(TOKEN_USER) + 1);
  if (::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) == FALSE) {
    return {};
  }
  LPWSTR text = nullptr;
  if (::ConvertSidToStringSidW(buffer[0].User.Sid, &text) == FALSE) {
    return {};
  }
  std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

std::wstring user_name() {
  std::array<wchar_t, 257> name{}; // UNLEN + 1
  auto size = static_cast<DWORD>(name.size());
  if (::GetUserNameW(name.data(), &size) == FALSE) {
    return {};
  }
  return name.data();
}

} // namespace

std::wstring mutex_name() {
  std::wstring user = user_sid();
  if (user.empty()) {
    user = user_name();
  }
  return L"Local\\" + *bindcore::win32::to_wide(appcore::APP_IDENTIFIER) + L"." + user;
}

bool claim() {
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name().c_str());
  const DWORD error = ::GetLastError();
  if (mutex == nullptr) {
    // Denied: it exists, made with other rights by this same user (an elevated Saydeck).
    return error != ERROR_ACCESS_DENIED;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return false;
  }
  // Never closed: the mutex says "running" until the process ends, whichever way it ends.
  return true;
}

void bring_running_forward() {
  const HWND window = ::FindWindowW(WINDOW_CLASS, nullptr);
  if (window == nullptr) {
    return;
  }
  // The running instance may take the foreground itself from here on (its own dialogs).
  DWORD process = 0;
  (void)::GetWindowThreadProcessId(window, &process);
  (void)::AllowSetForegroundWindow(process);
  // Asynchronous: a running instance that hangs must not hang this start as well.
  if (::IsIconic(window) != FALSE) {
    (void)::ShowWindowAsync(window, SW_RESTORE);
  }
  // An open folder dialog comes forward rather than the window it blocks.
  (void)::SetForegroundWindow(::GetLastActivePopup(window));
}

} // namespace saydeck::instance
