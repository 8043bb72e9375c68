// Windows: UTF-8 <-> UTF-16 and extended-length paths for the wide API.

#include "bindcore/win32.hpp"

#include <climits>

namespace bindcore::win32 {
namespace {

// Below this many UTF-16 units a path works everywhere in the wide API; CreateDirectoryW
// takes 12 fewer than MAX_PATH, to leave room for an 8.3 file name inside.
constexpr std::size_t SHORT_PATH_LIMIT = MAX_PATH - 12;

[[nodiscard]] tl::unexpected<OsError> last_error() {
  return tl::unexpected(OsError{static_cast<int>(::GetLastError())});
}

} // namespace

tl::expected<std::wstring, OsError> to_wide(std::string_view utf8) {
  if (utf8.empty()) {
    return std::wstring{};
  }
  if (utf8.find('\0') != std::string_view::npos) {
    return tl::unexpected(OsError{ERROR_INVALID_NAME});
  }
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
    return tl::unexpected(OsError{ERROR_FILENAME_EXCED_RANGE});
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

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) {
    return {};
  }
  const int in_len = static_cast<int>(wide.size());
  const int out_len =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in_len, nullptr, 0, nullptr, nullptr);
  if (out_len <= 0) {
    return {};
  }
  std::string out(static_cast<std::size_t>(out_len), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in_len, out.data(), out_len, nullptr, nullptr);
  return out;
}

tl::expected<std::wstring, OsError> to_system_path(std::string_view utf8) {
  auto wide = to_wide(utf8);
  if (!wide || wide->size() < SHORT_PATH_LIMIT || wide->starts_with(LR"(\\?\)") ||
      wide->starts_with(LR"(\\.\)")) {
    return wide;
  }
  // The prefix turns off the API's own path parsing, so the path is made absolute (and its
  // "/" separators, "." and ".." resolved) first, as that parsing would have done.
  const DWORD needed = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    return last_error();
  }
  std::wstring full(needed, L'\0');
  const DWORD len = ::GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr);
  if (len == 0 || len >= needed) {
    return last_error();
  }
  full.resize(len);
  if (full.starts_with(LR"(\\)")) {
    return LR"(\\?\UNC\)" + full.substr(2);
  }
  return LR"(\\?\)" + full;
}

std::wstring exe_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD len = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (len < path.size()) {
      path.resize(len);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/"));
}

} // namespace bindcore::win32
