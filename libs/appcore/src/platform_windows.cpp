// Windows: the roaming application-data known folder and the registry's Steam path.

#include "appcore/platform.hpp"
#include "bindcore/files.hpp"

#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first
#include <knownfolders.h>
#include <shlobj.h>

namespace appcore::platform {
namespace {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) {
    return {};
  }
  const int wide_len = static_cast<int>(wide.size());
  const int len =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_len, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_len, out.data(), len, nullptr, nullptr);
  return out;
}

std::wstring to_wide(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int text_len = static_cast<int>(text.size());
  const int len = MultiByteToWideChar(CP_UTF8, 0, text.data(), text_len, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), text_len, out.data(), len);
  return out;
}

class RegistryKey {
public:
  explicit RegistryKey(HKEY key) : m_key(key) {}
  ~RegistryKey() { RegCloseKey(m_key); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  [[nodiscard]] HKEY get() const { return m_key; }

private:
  HKEY m_key;
};

// SteamPath as text: a string, an expandable string (not expanded) or a multi-string (its
// inner separators become line feeds); trailing NULs dropped. Nothing for other types.
std::optional<std::string> read_steam_path() {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", 0, KEY_READ, &raw) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const RegistryKey key(raw);
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), L"SteamPath", nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) {
    return std::nullopt;
  }
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  DWORD read = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), L"SteamPath", nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &read) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  data.resize(read / sizeof(wchar_t));
  while (!data.empty() && data.back() == L'\0') {
    data.pop_back();
  }
  if (type == REG_MULTI_SZ) {
    for (wchar_t& c : data) {
      if (c == L'\0') {
        c = L'\n';
      }
    }
  }
  return to_utf8(data);
}

} // namespace

tl::expected<std::string, std::string> data_dir() {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(result) || folder == nullptr) {
    CoTaskMemFree(folder);
    return tl::unexpected(std::string(UNKNOWN_PATH));
  }
  std::string path = to_utf8(folder);
  CoTaskMemFree(folder);
  return bindcore::join_path(path, APP_IDENTIFIER);
}

std::vector<std::string> steam_roots() {
  auto path = read_steam_path();
  if (!path) {
    return {};
  }
  return {std::move(*path)};
}

bool is_dir(const std::string& path) {
  // Opening the path follows links to their target, which GetFileAttributesW would not.
  HANDLE handle =
      CreateFileW(to_wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace appcore::platform
