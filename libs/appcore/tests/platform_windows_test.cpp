// The Windows platform lookups for real: the registry and the known folder, under Wine in a
// throwaway prefix, or on a Windows test machine. Every registry value a test writes is put
// back as it was.

#include "appcore/platform.hpp"
#include "bindcore/win32.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using bindcore::win32::to_wide;

constexpr const wchar_t* STEAM_KEY = L"Software\\Valve\\Steam";

// Sets HKCU\Software\Valve\Steam\SteamPath for the life of the object (or removes it), then
// restores what was there.
class SteamPathValue {
public:
  SteamPathValue() {
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, STEAM_KEY, 0, nullptr, 0,
                                KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &m_key, nullptr),
              ERROR_SUCCESS);
    DWORD size = 0;
    if (::RegQueryValueExW(m_key, L"SteamPath", nullptr, &m_old_type, nullptr, &size) ==
        ERROR_SUCCESS) {
      m_old.emplace(size, '\0');
      ::RegQueryValueExW(m_key, L"SteamPath", nullptr, &m_old_type,
                         reinterpret_cast<BYTE*>(m_old->data()), &size);
    }
  }
  ~SteamPathValue() {
    if (m_old) {
      ::RegSetValueExW(m_key, L"SteamPath", 0, m_old_type,
                       reinterpret_cast<const BYTE*>(m_old->data()),
                       static_cast<DWORD>(m_old->size()));
    } else {
      ::RegDeleteValueW(m_key, L"SteamPath");
    }
    ::RegCloseKey(m_key);
  }
  SteamPathValue(const SteamPathValue&) = delete;
  SteamPathValue& operator=(const SteamPathValue&) = delete;

  void set(DWORD type, const std::wstring& data) const {
    ASSERT_EQ(::RegSetValueExW(m_key, L"SteamPath", 0, type,
                               reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void set_dword(DWORD value) const {
    ASSERT_EQ(::RegSetValueExW(m_key, L"SteamPath", 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&value), sizeof(value)),
              ERROR_SUCCESS);
  }
  void remove() const { ::RegDeleteValueW(m_key, L"SteamPath"); }

private:
  HKEY m_key = nullptr;
  DWORD m_old_type = 0;
  std::optional<std::string> m_old;
};

TEST(WindowsPlatform, SteamPathFromTheRegistry) {
  const SteamPathValue value;
  struct Case {
    const char* name;
    DWORD type;
    std::wstring data;
    std::vector<std::string> roots;
  };
  const Case cases[] = {
      {"string", REG_SZ, L"c:/program files (x86)/steam", {"c:/program files (x86)/steam"}},
      {"not ASCII", REG_SZ, *to_wide("D:\\Игры\\Steam 😀"), {"D:\\Игры\\Steam 😀"}},
      {"expandable, not expanded",
       REG_EXPAND_SZ,
       L"%ProgramFiles%\\Steam",
       {"%ProgramFiles%\\Steam"}},
      {"multi-string", REG_MULTI_SZ, std::wstring(L"C:\\a\0C:\\b\0", 10), {"C:\\a\nC:\\b"}},
      {"empty", REG_SZ, L"", {""}},
  };
  for (const Case& c : cases) {
    value.set(c.type, c.data);
    EXPECT_EQ(appcore::platform::steam_roots(), c.roots) << c.name;
  }
  value.set_dword(1);
  EXPECT_TRUE(appcore::platform::steam_roots().empty()) << "a number";
  value.remove();
  EXPECT_TRUE(appcore::platform::steam_roots().empty()) << "no value";
}

TEST(WindowsPlatform, DataFolderIsInRoamingAppData) {
  auto dir = appcore::platform::data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(dir->ends_with("\\com.tarnel.saydeck")) << *dir;
  EXPECT_EQ(dir->substr(1, 2), ":\\") << *dir; // a drive path, as the known folder gives it
}

} // namespace
