// The file layer's platform seam on POSIX (Linux): open/write/fsync/rename with errno as
// the error code. Paths are UTF-8 byte strings handed to the system unchanged.

#include "bindcore/files.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

namespace bindcore {
namespace {

[[nodiscard]] tl::unexpected<OsError> last_error() {
  return tl::unexpected(OsError{errno});
}

// A path holding a NUL byte cannot reach the system intact (c_str() would cut it short and
// name another file), so it is refused as an invalid argument.
[[nodiscard]] bool has_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

[[nodiscard]] int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) {
      return fd;
    }
  }
}

// Closes `fd`. An EINTR from close still closes the descriptor on Linux, so it is not
// retried and not reported.
[[nodiscard]] int close_fd(int fd) {
  if (::close(fd) != 0 && errno != EINTR) {
    return errno;
  }
  return 0;
}

[[nodiscard]] tl::expected<void, OsError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_error();
    }
    if (n == 0) {
      // A regular file never accepts nothing without an error; don't spin if one does.
      return tl::unexpected(OsError{EIO});
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

[[nodiscard]] tl::expected<void, OsError> sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      return last_error();
    }
  }
  return {};
}

[[nodiscard]] tl::expected<std::string, OsError> read_all(int fd, std::size_t size_hint) {
  std::string out;
  // One byte more than the expected size, so the end is seen without growing the buffer.
  out.resize(size_hint + 1 < 4096 ? 4096 : size_hint + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      out.resize(out.size() * 2);
    }
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_error();
    }
    if (n == 0) {
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

} // namespace

tl::expected<std::string, OsError> read_file(const std::string& path) {
  if (has_nul(path)) {
    return tl::unexpected(OsError{EINVAL});
  }
  const int fd = open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return last_error();
  }
  tl::expected<std::string, OsError> result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result = last_error();
  } else if (S_ISDIR(st.st_mode)) {
    // Linux refuses read() on a folder with EISDIR too; this makes it explicit everywhere.
    result = tl::unexpected(OsError{EISDIR});
  } else {
    const std::size_t hint = S_ISREG(st.st_mode) && st.st_size > 0
                                 ? static_cast<std::size_t>(st.st_size)
                                 : std::size_t{0};
    result = read_all(fd, hint);
  }
  (void)close_fd(fd); // nothing was written, so a failing close loses nothing
  return result;
}

bool is_absolute_path(std::string_view path) {
  return path.starts_with('/');
}

bool is_dir(const std::string& path) {
  struct stat info {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

tl::expected<void, OsError> check_folder(const std::string& path) {
  if (has_nul(path)) {
    return tl::unexpected(OsError{EINVAL});
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOENT: missing, which a save can make; ENOTDIR: a file on the path, which it can't.
    return errno == ENOENT ? tl::expected<void, OsError>{} : last_error();
  }
  if (!S_ISDIR(info.st_mode)) {
    return tl::unexpected(OsError{ENOTDIR});
  }
  return {};
}

tl::expected<void, OsError> create_dirs(const std::string& path) {
  if (has_nul(path)) {
    return tl::unexpected(OsError{EINVAL});
  }
  if (path.empty()) {
    return {};
  }
  // Each prefix in turn, from the top down, so only the missing part of the path is made.
  std::size_t end = 0;
  do {
    end = path.find('/', end + 1);
    const std::string prefix = path.substr(0, end);
    if (prefix.back() == '/' || ::mkdir(prefix.c_str(), 0777) == 0) {
      continue;
    }
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      continue;
    }
    // A file on the way makes the rest "not a directory", as creating inside it would.
    const bool file_on_the_way = error == EEXIST && end != std::string::npos;
    return tl::unexpected(OsError{file_on_the_way ? ENOTDIR : error});
  } while (end != std::string::npos);
  return {};
}

std::vector<std::string> list_names(const std::string& dir) {
  std::vector<std::string> names;
  if (has_nul(dir)) {
    return names;
  }
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) {
    return names;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  ::closedir(folder);
  return names;
}

std::optional<std::int64_t> modified_time(const std::string& path) {
  struct stat info {};
  if (has_nul(path) || ::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  constexpr std::int64_t NANOSECONDS = 1'000'000'000;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * NANOSECONDS + info.st_mtim.tv_nsec;
}

namespace detail {

std::string system_message(int code) {
  return std::system_category().message(code);
}

bool is_not_found_code(int code) {
  return code == ENOENT || code == ENOTDIR;
}

char preferred_separator() {
  return '/';
}

bool is_separator(char c) {
  return c == '/';
}

tl::expected<void, OsError> create_flushed(const std::string& path, std::string_view bytes) {
  if (has_nul(path)) {
    return tl::unexpected(OsError{EINVAL});
  }
  const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return last_error();
  }
  tl::expected<void, OsError> result = write_all(fd, bytes);
  if (result) {
    result = sync_fd(fd);
  }
  if (const int close_error = close_fd(fd); close_error != 0 && result) {
    result = tl::unexpected(OsError{close_error});
  }
  return result;
}

tl::expected<std::string, OsError> link_target(const std::string& path) {
  if (has_nul(path)) {
    return tl::unexpected(OsError{EINVAL});
  }
  // As many links in a row as the kernel follows before it gives up with ELOOP.
  constexpr int MAX_LINKS = 40;
  std::string current = path;
  for (int links = 0; links <= MAX_LINKS; ++links) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return current; // not a link, or nothing there: the write itself reports any fault
    }
    std::string target(std::size_t{256}, '\0');
    for (;;) {
      const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
      if (n < 0) {
        return last_error();
      }
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    const std::size_t slash = current.rfind('/');
    if (target.starts_with('/') || slash == std::string::npos) {
      current = std::move(target);
    } else {
      current.resize(slash + 1); // the link's folder, where a relative link starts
      current += target;
    }
  }
  return tl::unexpected(OsError{ELOOP});
}

bool is_exists_code(int code) {
  return code == EEXIST;
}

unsigned long process_id() {
  return static_cast<unsigned long>(::getpid());
}

bool process_running(unsigned long pid) noexcept {
  const auto id = static_cast<pid_t>(pid);
  if (id <= 0 || static_cast<unsigned long>(id) != pid) {
    return false; // no process has this id
  }
  // Signal 0 tests without sending: ESRCH is "no such process"; EPERM means one runs that
  // belongs to someone else.
  return ::kill(id, 0) == 0 || errno != ESRCH;
}

tl::expected<void, OsError> rename_replace(const std::string& from, const std::string& to) {
  if (has_nul(from) || has_nul(to)) {
    return tl::unexpected(OsError{EINVAL});
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return last_error();
  }
  return {};
}

void remove_quietly(const std::string& path) noexcept {
  if (!has_nul(path)) {
    (void)::unlink(path.c_str());
  }
}

void sync_parent_quietly(const std::string& path) noexcept {
  try {
    const std::size_t slash = path.rfind('/');
    std::string dir;
    if (slash == std::string::npos) {
      dir = ".";
    } else if (slash == 0) {
      dir = "/";
    } else {
      dir = path.substr(0, slash);
    }
    if (has_nul(dir)) {
      return;
    }
    const int fd = open_retrying(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      return;
    }
    (void)sync_fd(fd);
    (void)close_fd(fd);
  } catch (...) { // std::bad_alloc from the folder name: the sync is best-effort
  }
}

} // namespace detail

} // namespace bindcore
