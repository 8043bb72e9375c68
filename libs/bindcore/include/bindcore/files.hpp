#pragma once

// The file layer: operating-system errors, path joining, whole-file reads and the
// file-replacing write (`write_atomic`) used by the cfg generator, the saved
// state store and the autoexec installer.
//
// Paths are UTF-8 text throughout. They are passed to the system unchanged on POSIX and
// converted to UTF-16 on Windows; never through std::filesystem::path built from a narrow
// string, which on Windows goes through the ANSI code page.
//
//   if (auto written = bindcore::write_atomic(bindcore::join_path(dir, "profile.json"), text);
//       !written) {
//     return written.error().text(); // "No such file or directory (os error 2)"
//   }

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace bindcore {

// An operating-system error code: errno on POSIX, GetLastError() on Windows.
struct OsError {
  int code = 0;

  // "{system message} (os error {code})", e.g. "No such file or directory (os error 2)".
  // The message is the system's text for the code (strerror on POSIX, FormatMessageW on
  // Windows, with its trailing line break removed and its full stop kept).
  [[nodiscard]] std::string text() const;

  // True for "does not exist": a missing file and a missing folder on its path count alike
  // (ENOENT, ENOTDIR; ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND).
  [[nodiscard]] bool is_not_found() const;

  friend bool operator==(const OsError&, const OsError&) = default;
};

// `dir` and `name` with the platform's separator between them, unless `dir` already ends
// with a separator ('/' on POSIX; '/' or '\\' on Windows, where '\\' is put in). An empty
// `dir` gives `name` alone. No other normalisation.
[[nodiscard]] std::string join_path(std::string_view dir, std::string_view name);

// Whether `path` names one place whatever the working folder: on POSIX it begins with '/';
// on Windows it is a drive path (C:\cfg or C:/cfg) or begins with two separators (a share,
// \\server\share\cfg, or \\?\C:\cfg). C:cfg and \cfg hang on the current drive's folder or
// the current drive, so they are not.
[[nodiscard]] bool is_absolute_path(std::string_view path);

// Replaces the file at `path` with `bytes`:
//   0. when `path` is a symbolic link, follows it (and any link it leads to) to the file it
//      names, and replaces that file in its own folder instead: users keep configs in
//      synced folders through links, which must stay links. "`path`" below means that
//      file. A link whose target can't be reached fails with that error;
//   1. creates a temporary file beside `path`, named `path` + "." + the process id + "-" +
//      16 random hex digits + ".tmp", with an exclusive create: no other writer (another
//      window on the same folder, another thread) can pick the same name or write into it,
//      and a name that is taken is tried again with new random digits;
//   2. writes all of `bytes` and flushes the file to stable storage (fsync /
//      FlushFileBuffers);
//   3. renames it over `path`, replacing what is there;
//   4. (POSIX) flushes the containing folder, ignoring any failure.
// On a failure in 1, 2 or 3 deletes the temporary file it created (ignoring whether that
// works; a name found taken is another writer's and is left alone) and returns the error.
// `path` itself never holds a partly written file, and nothing is left beside it.
[[nodiscard]] tl::expected<void, OsError> write_atomic(const std::string& path,
                                                       std::string_view bytes);

// write_atomic in two halves, so that a set of files can be written whole before any of
// them replaces its target:
//
//   std::vector<PendingFile> pending;
//   for (auto& [path, bytes] : files) {
//     auto staged = PendingFile::write(path, bytes); // steps 0 to 2
//     if (!staged) return staged.error();            // every temporary file goes
//     pending.push_back(std::move(*staged));
//   }
//   for (auto& file : pending) { if (auto done = file.commit(); !done) ... } // steps 3, 4
//
// A PendingFile that goes without a successful commit deletes its temporary file (ignoring
// whether that works), so no failure path leaves one behind.
class PendingFile {
public:
  // Steps 0 to 2 of write_atomic: the temporary file beside `path` (or the file a link at
  // `path` leads to), written and flushed.
  [[nodiscard]] static tl::expected<PendingFile, OsError> write(const std::string& path,
                                                                std::string_view bytes);
  // Steps 3 and 4: renames the temporary file over the target. On failure the temporary
  // file is deleted and the target is as it was. Once only.
  [[nodiscard]] tl::expected<void, OsError> commit();

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

private:
  PendingFile(std::string target, std::string temp)
      : m_target(std::move(target)), m_temp(std::move(temp)) {}
  void discard() noexcept;

  std::string m_target;
  std::string m_temp; // empty once committed or discarded
};

// The whole file at `path` as bytes. A folder is an error (EISDIR on POSIX, access denied
// on Windows), never an empty string.
[[nodiscard]] tl::expected<std::string, OsError> read_file(const std::string& path);

// Renames `from` to `to`, replacing a file at `to`.
[[nodiscard]] tl::expected<void, OsError> rename_file(const std::string& from,
                                                      const std::string& to);

// Deletes the temporary files that write_atomic left in the folder `dir` (names of its
// form, "{name}.{process id}-{16 hex digits}.tmp") whose process no longer runs: a crash or
// a power cut between create and rename leaves one. Files of a running process, this one
// included, are another save in progress and stay. Failures are ignored: what can't be
// listed or deleted stays as it was.
void remove_stale_temps(const std::string& dir) noexcept;

// Whether `path` exists and is a folder, links followed. Anything that can't be tested
// counts as no.
[[nodiscard]] bool is_dir(const std::string& path);

// Whether `path` can be used as a folder: it is one (links followed), or it or a part of
// its path is missing and can still be made. A file standing at `path` or on its path is
// an error, "not a directory" (ENOTDIR; ERROR_DIRECTORY on Windows), as is any other fault
// that stops the test (access denied). Tells a folder not there yet from one that never
// can be, where a read inside it fails "not found" for both.
[[nodiscard]] tl::expected<void, OsError> check_folder(const std::string& path);

// Creates the folder `path` and any missing parents; a folder already there is fine. A file
// standing on the path is an error.
[[nodiscard]] tl::expected<void, OsError> create_dirs(const std::string& path);

// The names of the entries of the folder `dir`, without "." and ".."; none when it can't be
// listed.
[[nodiscard]] std::vector<std::string> list_names(const std::string& dir);

// When the file at `path` (links followed) was last modified, in the platform's own units:
// only for comparing with another such time. Nothing when it can't be told.
[[nodiscard]] std::optional<std::int64_t> modified_time(const std::string& path);

namespace detail {

// The platform seam, implemented once per platform (files_posix.cpp, files_win32.cpp). The
// shared logic in files.cpp is written against these alone.

// The system's message for `code`, without a trailing line break.
[[nodiscard]] std::string system_message(int code);
[[nodiscard]] bool is_not_found_code(int code);

// The separator join_path puts in, and whether `c` counts as ending a folder path.
[[nodiscard]] char preferred_separator();
[[nodiscard]] bool is_separator(char c);

// Creates `path`, failing when anything is there already (is_exists_code), writes all of
// `bytes` (repeating partial and interrupted writes), flushes the file to stable storage and
// closes it. A created file stays on failure.
[[nodiscard]] tl::expected<void, OsError> create_flushed(const std::string& path,
                                                         std::string_view bytes);
// The file that the symbolic link at `path` leads to, through any chain of links; `path`
// itself when it is no link or nothing is there. POSIX: a relative link is read from the
// link's folder, and a dangling link gives the path it names. Windows:
// GetFinalPathNameByHandleW, so the target must exist.
[[nodiscard]] tl::expected<std::string, OsError> link_target(const std::string& path);
// Whether `code` says that create_flushed found its name taken.
[[nodiscard]] bool is_exists_code(int code);
// This process's id, which goes into temporary names.
[[nodiscard]] unsigned long process_id();
// Whether a process with id `pid` runs now; one that can't be told counts as running.
[[nodiscard]] bool process_running(unsigned long pid) noexcept;
// Renames `from` to `to`, replacing a file at `to`.
[[nodiscard]] tl::expected<void, OsError> rename_replace(const std::string& from,
                                                         const std::string& to);
// Deletes the file at `path`; failures are ignored.
void remove_quietly(const std::string& path) noexcept;
// Flushes the folder holding `path` so a rename in it is durable; failures are ignored.
// A no-op where the platform has no such operation (Windows: MOVEFILE_WRITE_THROUGH).
void sync_parent_quietly(const std::string& path) noexcept;

} // namespace detail

} // namespace bindcore
