#pragma once

// Windows only: the registry value through which Saydeck finds Steam, set by a test for its
// own run and put back as it was afterwards (under Wine the prefix is a throwaway one; on a
// Windows test machine the user's value survives).

#include "bindcore/win32.hpp"

#include <optional>
#include <string>

namespace testing_support {

// Sets HKCU\Software\Valve\Steam\SteamPath for the life of the object (or removes it), then
// restores what was there.
class SteamPathValue {
public:
  SteamPathValue();
  ~SteamPathValue();
  SteamPathValue(const SteamPathValue&) = delete;
  SteamPathValue& operator=(const SteamPathValue&) = delete;

  // Each returns whether the registry took the change.
  [[nodiscard]] bool set(DWORD type, const std::wstring& data) const;
  [[nodiscard]] bool set_path(const std::string& utf8) const;
  [[nodiscard]] bool set_dword(DWORD value) const;
  void remove() const;

private:
  HKEY m_key = nullptr;
  DWORD m_old_type = 0;
  std::optional<std::string> m_old;
};

} // namespace testing_support
