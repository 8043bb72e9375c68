/*
 * Swaps one value under HKEY_CURRENT_USER for a test's own and puts the old one back. The
 * constructor takes a named mutex and saves the old type and bytes, the setters overwrite the
 * value, and the destructor restores it before giving the mutex up, so the next process reads the
 * real value. When the key can't be opened, the setters return false and there is nothing to
 * restore.
 */
#include "testing/steam_registry.hpp"

namespace testing_support {

UserRegistryValue::UserRegistryValue(const wchar_t* key, const wchar_t* name)
    : m_turn(::CreateMutexW(nullptr, FALSE, L"Local\\saydeck-tests-registry")), m_name(name) {
  // An abandoned mutex (a test that crashed while holding it) is taken over all the same.
  if (m_turn != nullptr) {
    ::WaitForSingleObject(m_turn, INFINITE);
  }
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &m_key, nullptr) != ERROR_SUCCESS) {
    m_key = nullptr;
    return;
  }
  DWORD size = 0;
  // The first query passes no buffer and learns only type and size; the second fetches the bytes.
  // A value that doesn't exist leaves m_old empty, which tells the destructor to delete the value.
  if (::RegQueryValueExW(m_key, m_name, nullptr, &m_old_type, nullptr, &size) == ERROR_SUCCESS) {
    m_old.emplace(size, '\0');
    if (::RegQueryValueExW(m_key, m_name, nullptr, &m_old_type,
                           reinterpret_cast<BYTE*>(m_old->data()), &size) != ERROR_SUCCESS) {
      m_old.reset();
    }
  }
}

UserRegistryValue::~UserRegistryValue() {
  if (m_key != nullptr) {
    if (m_old) {
      ::RegSetValueExW(m_key, m_name, 0, m_old_type, reinterpret_cast<const BYTE*>(m_old->data()),
                       static_cast<DWORD>(m_old->size()));
    } else {
      ::RegDeleteValueW(m_key, m_name);
    }
    ::RegCloseKey(m_key);
  }
  if (m_turn != nullptr) {
    ::ReleaseMutex(m_turn);
    ::CloseHandle(m_turn);
  }
}

bool UserRegistryValue::set(DWORD type, const std::wstring& data) const {
  // The size is in bytes and counts the terminating null: "ab" is stored as (2 + 1) * 2 = 6 bytes.
  return m_key != nullptr &&
         ::RegSetValueExW(m_key, m_name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool UserRegistryValue::set_path(const std::string& utf8) const {
  const auto wide = bindcore::win32::to_wide(utf8);
  return wide && set(REG_SZ, *wide);
}

bool UserRegistryValue::set_dword(DWORD value) const {
  return m_key != nullptr &&
         ::RegSetValueExW(m_key, m_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value)) == ERROR_SUCCESS;
}

void UserRegistryValue::remove() const {
  if (m_key != nullptr) {
    ::RegDeleteValueW(m_key, m_name);
  }
}

} // namespace testing_support
