// The file layer's platform seam on Windows: the wide-character Win32 file API with
// GetLastError() as the error code. Paths arrive as UTF-8 and are converted to UTF-16 here;
// a path that is not valid UTF-8 fails with ERROR_NO_UNICODE_TRANSLATION.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "bindcore/files.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <string>
#include <windows.h>

namespace bindcore {
namespace {

// The largest piece handed to one ReadFile/WriteFile call (their counts are DWORDs).
constexpr std::size_t IO_CHUNK = std::size_t{1} << 30;

[[nodiscard]] OsError os_error(DWORD code) {
  return OsError{static_cast<int>(code)};
}

[[nodiscard]] tl::unexpected<OsError> last_error() {
  return tl::unexpected(os_error(::GetLastError()));
}

// Owns a file handle; CloseHandle on destruction unless close() took it.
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

  [[nodiscard]] bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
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

// UTF-8 to UTF-16 for the wide API. A NUL inside the path would cut it short and name
// another file, so it is refused.
[[nodiscard]] tl::expected<std::wstring, OsError> to_wide(const std::string& utf8) {
  if (utf8.empty()) {
    return std::wstring{};
  }
  if (utf8.find('\0') != std::string::npos) {
    return tl::unexpected(os_error(ERROR_INVALID_NAME));
  }
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
    return tl::unexpected(os_error(ERROR_FILENAME_EXCED_RANGE));
  }
  const int in_len = static_cast<int>(utf8.size());
  const int out_len =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_len, nullptr, 0);
  if (out_len <= 0) {
    return last_error(); // ERROR_NO_UNICODE_TRANSLATION for ill-formed UTF-8
  }
  std::wstring wide(static_cast<std::size_t>(out_len), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_len, wide.data(),
                            out_len) <= 0) {
    return last_error();
  }
  return wide;
}

// UTF-16 to UTF-8 for system messages; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string to_utf8(const wchar_t* wide, int len) {
  if (len <= 0) {
    return {};
  }
  const int out_len = ::WideCharToMultiByte(CP_UTF8, 0, wide, len, nullptr, 0, nullptr, nullptr);
  if (out_len <= 0) {
    return {};
  }
  std::string out(static_cast<std::size_t>(out_len), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, len, out.data(), out_len, nullptr, nullptr);
  return out;
}

// Opens with every share mode, as the standard libraries do, so a reader elsewhere (an
// editor, the game) does not make the write fail.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

tl::expected<std::string, OsError> read_file(const std::string& path) {
  auto wide = to_wide(path);
  if (!wide) {
    return tl::unexpected(wide.error());
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened: ERROR_ACCESS_DENIED.
  Handle file(::CreateFileW(wide->c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return last_error();
  }
  std::string out;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    out.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  std::string chunk(std::size_t{64} * 1024, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      return last_error();
    }
    if (got == 0) {
      break;
    }
    out.append(chunk.data(), got);
  }
  return out;
}

tl::expected<void, OsError> create_dirs(const std::string& path) {
  auto wide = to_wide(path);
  if (!wide) {
    return tl::unexpected(wide.error());
  }
  // Create from the top down, so only the missing part of the path is made. A drive or share
  // root cannot be created and is skipped by the existence test.
  for (std::size_t end = wide->find_first_of(L"\\/");; end = wide->find_first_of(L"\\/", end + 1)) {
    const std::wstring prefix = wide->substr(0, end);
    if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/' &&
        prefix.back() != L':' && !::CreateDirectoryW(prefix.c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return tl::unexpected(OsError{static_cast<int>(error)});
      }
    }
    if (end == std::wstring::npos) {
      return {};
    }
  }
}

namespace detail {

std::string system_message(int code) {
  std::array<wchar_t, 2048> buffer{};
  const DWORD len = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(code), 0, buffer.data(),
                                     static_cast<DWORD>(buffer.size()), nullptr);
  if (len == 0) {
    return "Unknown error";
  }
  // The system ends its messages with "\r\n" (after the full stop, which is kept).
  DWORD end = len;
  while (end > 0 && (buffer[end - 1] == L'\r' || buffer[end - 1] == L'\n' ||
                     buffer[end - 1] == L' ' || buffer[end - 1] == L'\t')) {
    --end;
  }
  return to_utf8(buffer.data(), static_cast<int>(end));
}

bool is_not_found_code(int code) {
  return code == static_cast<int>(ERROR_FILE_NOT_FOUND) ||
         code == static_cast<int>(ERROR_PATH_NOT_FOUND);
}

char preferred_separator() {
  return '\\';
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

tl::expected<void, OsError> write_flushed(const std::string& path, std::string_view bytes) {
  auto wide = to_wide(path);
  if (!wide) {
    return tl::unexpected(wide.error());
  }
  Handle file(::CreateFileW(wide->c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return last_error();
  }
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min(bytes.size(), IO_CHUNK));
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), want, &written, nullptr)) {
      return last_error();
    }
    if (written == 0) {
      // A file never accepts nothing without an error; don't spin if one does.
      return tl::unexpected(os_error(ERROR_WRITE_FAULT));
    }
    bytes.remove_prefix(written);
  }
  if (!::FlushFileBuffers(file.get())) {
    return last_error();
  }
  if (const DWORD close_error = file.close(); close_error != 0) {
    return tl::unexpected(os_error(close_error));
  }
  return {};
}

tl::expected<void, OsError> rename_replace(const std::string& from, const std::string& to) {
  auto wide_from = to_wide(from);
  if (!wide_from) {
    return tl::unexpected(wide_from.error());
  }
  auto wide_to = to_wide(to);
  if (!wide_to) {
    return tl::unexpected(wide_to.error());
  }
  // WRITE_THROUGH: the call returns only once the move is on disk, which stands in for the
  // folder flush done on POSIX.
  if (!::MoveFileExW(wide_from->c_str(), wide_to->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error();
  }
  return {};
}

void remove_quietly(const std::string& path) noexcept {
  try {
    if (auto wide = to_wide(path)) {
      (void)::DeleteFileW(wide->c_str());
    }
  } catch (...) { // std::bad_alloc from the conversion: the deletion is best-effort
  }
}

void sync_parent_quietly(const std::string& /*path*/) noexcept {}

} // namespace detail

} // namespace bindcore
