// The platform-independent half of the file layer: the error text, path joining and the
// write_atomic algorithm. The system calls sit behind bindcore::detail in files_posix.cpp
// and files_win32.cpp.

#include "bindcore/files.hpp"

namespace bindcore {

std::string OsError::text() const {
  std::string out = detail::system_message(code);
  out += " (os error ";
  out += std::to_string(code);
  out += ')';
  return out;
}

bool OsError::is_not_found() const {
  return detail::is_not_found_code(code);
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  if (!dir.empty() && !detail::is_separator(dir.back())) {
    out += detail::preferred_separator();
  }
  out += name;
  return out;
}

tl::expected<void, OsError> write_atomic(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".tmp";
  if (auto written = detail::write_flushed(temp, bytes); !written) {
    return written; // the temporary file, if created, stays behind
  }
  if (auto renamed = detail::rename_replace(temp, path); !renamed) {
    detail::remove_quietly(temp);
    return renamed;
  }
  detail::sync_parent_quietly(path);
  return {};
}

tl::expected<void, OsError> rename_file(const std::string& from, const std::string& to) {
  return detail::rename_replace(from, to);
}

} // namespace bindcore
