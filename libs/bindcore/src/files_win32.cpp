// The file layer's platform seam on Windows: the wide-character Win32 file API with
// GetLastError() as the error code. Paths arrive as UTF-8 and are converted to UTF-16 here
// (win32.hpp): a path that is not valid UTF-8 fails with ERROR_NO_UNICODE_TRANSLATION, and a
// long one is passed in its extended-length form.

#include "bindcore/files.hpp"
#include "bindcore/win32.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bindcore {
namespace {

using win32::Handle;

// The largest piece handed to one ReadFile/WriteFile call (their counts are DWORDs).
constexpr std::size_t IO_CHUNK = std::size_t{1} << 30;

[[nodiscard]] OsError os_error(DWORD code) {
  return OsError{static_cast<int>(code)};
}

[[nodiscard]] tl::unexpected<OsError> last_error() {
  return tl::unexpected(os_error(::GetLastError()));
}

// How many leading characters of `path` name its volume: "C:", "\\server\share",
// "\\?\C:", "\\?\UNC\server\share"; none for a relative path.
std::size_t volume_length(const std::wstring& path) {
  const auto after_parts = [&path](std::size_t from, int parts) {
    std::size_t at = from;
    for (int i = 0; i < parts && at != std::wstring::npos; ++i) {
      at = path.find_first_of(L"\\/", at + 1);
    }
    return at == std::wstring::npos ? path.size() : at;
  };
  if (path.starts_with(LR"(\\?\UNC\)")) {
    return after_parts(8, 2);
  }
  std::size_t start = 0;
  if (path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\\.\)")) {
    start = 4;
  } else if (path.starts_with(LR"(\\)")) {
    return after_parts(2, 2);
  }
  return path.size() >= start + 2 && path[start + 1] == L':' ? start + 2 : start;
}

// Opens with every share mode, as the standard libraries do, so a reader elsewhere (an
// editor, the game) does not make the write fail.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

tl::expected<std::string, OsError> read_file(const std::string& path) {
  auto wide = win32::to_system_path(path);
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

bool is_absolute_path(std::string_view path) {
  const auto separator = [&path](std::size_t at) {
    return at < path.size() && (path[at] == '\\' || path[at] == '/');
  };
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return (drive && separator(2)) ||
         (separator(0) && separator(1) && path.size() > 2 && !separator(2));
}

bool is_dir(const std::string& path) {
  const auto wide = win32::to_system_path(path);
  if (!wide || wide->empty()) {
    return false;
  }
  // Opening the path follows links to their target, which GetFileAttributesW would not.
  const Handle handle(::CreateFileW(wide->c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return handle.valid() && ::GetFileInformationByHandle(handle.get(), &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

tl::expected<void, OsError> check_folder(const std::string& path) {
  auto wide = win32::to_system_path(path);
  if (!wide) {
    return tl::unexpected(wide.error());
  }
  // Windows says "path not found" alike for a missing folder and a file on the way, so
  // the nearest part of the path that exists decides.
  std::wstring part = *wide;
  const std::size_t volume = volume_length(part);
  while (part.size() > volume) {
    const DWORD attributes = ::GetFileAttributesW(part.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return tl::unexpected(os_error(ERROR_DIRECTORY));
      }
      return {};
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return tl::unexpected(os_error(error));
    }
    const std::size_t separator = part.find_last_of(L"\\/");
    if (separator == std::wstring::npos || separator < volume) {
      break;
    }
    part.resize(separator);
  }
  return {};
}

tl::expected<void, OsError> create_dirs(const std::string& path) {
  auto wide = win32::to_system_path(path);
  if (!wide) {
    return tl::unexpected(wide.error());
  }
  // Create from the top down, so only the missing part of the path is made. The volume (a
  // drive, or a share's server and name) cannot be created and is never tried.
  for (std::size_t end = wide->find_first_of(L"\\/", volume_length(*wide));;
       end = wide->find_first_of(L"\\/", end + 1)) {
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

std::vector<std::string> list_names(const std::string& dir) {
  std::vector<std::string> names;
  auto pattern = win32::to_system_path(join_path(dir, "*"));
  if (!pattern) {
    return names;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(pattern->c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(win32::to_utf8(name));
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

std::optional<std::int64_t> modified_time(const std::string& path) {
  const auto wide = win32::to_system_path(path);
  if (!wide || wide->empty()) {
    return std::nullopt;
  }
  // Through a handle, so a link gives its target's time, as stat does on POSIX.
  const Handle handle(::CreateFileW(wide->c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILETIME written{};
  if (!handle.valid() || ::GetFileTime(handle.get(), nullptr, nullptr, &written) == 0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32U) |
                                   written.dwLowDateTime);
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
  return win32::to_utf8(std::wstring_view(buffer.data(), end));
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

tl::expected<void, OsError> create_flushed(const std::string& path, std::string_view bytes) {
  auto wide = win32::to_system_path(path);
  if (!wide) {
    return tl::unexpected(wide.error());
  }
  Handle file(::CreateFileW(wide->c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW,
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

tl::expected<std::string, OsError> link_target(const std::string& path) {
  auto wide = win32::to_system_path(path);
  if (!wide) {
    return tl::unexpected(wide.error());
  }
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path; // not a link, or nothing there: the write itself reports any fault
  }
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows every link to the final file.
  const Handle file(::CreateFileW(wide->c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    return last_error();
  }
  constexpr DWORD FLAGS = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD needed = ::GetFinalPathNameByHandleW(file.get(), nullptr, 0, FLAGS);
  if (needed == 0) {
    return last_error();
  }
  std::wstring final_path(needed, L'\0');
  const DWORD len = ::GetFinalPathNameByHandleW(file.get(), final_path.data(), needed, FLAGS);
  if (len == 0 || len >= needed) {
    return last_error();
  }
  final_path.resize(len);
  return win32::to_utf8(final_path); // "\\?\C:\..." or "\\?\UNC\...", used as it is
}

bool is_exists_code(int code) {
  return code == static_cast<int>(ERROR_FILE_EXISTS) ||
         code == static_cast<int>(ERROR_ALREADY_EXISTS);
}

unsigned long process_id() {
  return ::GetCurrentProcessId();
}

bool process_running(unsigned long pid) noexcept {
  const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) {
    // ERROR_INVALID_PARAMETER is "no such process"; anything else (access denied) means
    // one runs that can't be asked.
    return ::GetLastError() != ERROR_INVALID_PARAMETER;
  }
  DWORD code = 0;
  return ::GetExitCodeProcess(process.get(), &code) == 0 || code == STILL_ACTIVE;
}

tl::expected<void, OsError> rename_replace(const std::string& from, const std::string& to) {
  auto wide_from = win32::to_system_path(from);
  if (!wide_from) {
    return tl::unexpected(wide_from.error());
  }
  auto wide_to = win32::to_system_path(to);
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
    if (auto wide = win32::to_system_path(path)) {
      (void)::DeleteFileW(wide->c_str());
    }
  } catch (...) { // std::bad_alloc from the conversion: the deletion is best-effort
  }
}

void sync_parent_quietly(const std::string& /*path*/) noexcept {}

} // namespace detail

} // namespace bindcore
