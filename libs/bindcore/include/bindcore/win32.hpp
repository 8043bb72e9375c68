#pragma once

// Windows only: the conversions between the project's UTF-8 text and the wide (UTF-16) API,
// and an owner for kernel handles. Shared by the file layer, the platform seam and the
// joke-line client, so each conversion rule is written once.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "bindcore/files.hpp"

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <windows.h>

namespace bindcore::win32 {

// UTF-8 to UTF-16. Ill-formed UTF-8 fails with ERROR_NO_UNICODE_TRANSLATION and a NUL with
// ERROR_INVALID_NAME: either would otherwise name some other file or key than the one meant.
[[nodiscard]] tl::expected<std::wstring, OsError> to_wide(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string to_utf8(std::wstring_view wide);

// `path` in the form the wide file API takes at any length: as it is while it is short, and
// as an extended-length path ("\\?\C:\..." or "\\?\UNC\server\...", made absolute) once it
// reaches the classic MAX_PATH limits, which a folder of a deep library can.
[[nodiscard]] tl::expected<std::wstring, OsError> to_system_path(std::string_view utf8);

// The folder of the running executable, without a trailing separator.
[[nodiscard]] std::wstring exe_folder();

// Owns a kernel handle; CloseHandle on destruction unless close() took it. Both
// INVALID_HANDLE_VALUE and NULL count as no handle, as the API returns either.
class Handle {
public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() {
    if (valid()) {
      ::CloseHandle(m_handle);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  [[nodiscard]] bool valid() const {
    return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr;
  }
  [[nodiscard]] HANDLE get() const { return m_handle; }

  // Closes now; returns 0 or the error code.
  [[nodiscard]] DWORD close() {
    const BOOL ok = ::CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    return ok ? DWORD{0} : ::GetLastError();
  }

private:
  HANDLE m_handle;
};

} // namespace bindcore::win32
