#pragma once

// Windows only: the registry values through which Saydeck finds Steam and its running
// account, set by a test for its own run and put back as they were afterwards (under Wine
// the prefix is a throwaway one; on a Windows test machine the user's values survive).

#include "bindcore/win32.hpp"

#include <optional>
#include <string>

namespace testing_support {

// Sets the value `name` of the key HKCU\{key} for the life of the object (or removes it),
// then restores what was there. CTest runs test processes side by side: while one of these
// lives, every other test process that makes one waits, so no test sees another's values.
class UserRegistryValue {
public:
  UserRegistryValue(const wchar_t* key, const wchar_t* name);
  ~UserRegistryValue();
  UserRegistryValue(const UserRegistryValue&) = delete;
  UserRegistryValue& operator=(const UserRegistryValue&) = delete;

  // Each returns whether the registry took the change.
  [[nodiscard]] bool set(DWORD type, const std::wstring& data) const;
  [[nodiscard]] bool set_path(const std::string& utf8) const;
  [[nodiscard]] bool set_dword(DWORD value) const;
  void remove() const;

private:
  HANDLE m_turn = nullptr; // a mutex every test process shares; recursive within a thread
  HKEY m_key = nullptr;
  const wchar_t* m_name;
  DWORD m_old_type = 0;
  std::optional<std::string> m_old;
};

// HKCU\Software\Valve\Steam\SteamPath: where Steam is.
class SteamPathValue : public UserRegistryValue {
public:
  SteamPathValue() : UserRegistryValue(L"Software\\Valve\\Steam", L"SteamPath") {}
};

// HKCU\Software\Valve\Steam\ActiveProcess\ActiveUser: the account signed in while Steam
// runs.
class ActiveUserValue : public UserRegistryValue {
public:
  ActiveUserValue() : UserRegistryValue(L"Software\\Valve\\Steam\\ActiveProcess", L"ActiveUser") {}
};

} // namespace testing_support
