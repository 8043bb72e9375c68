// What write_atomic and PendingFile ask of the disk, so that a power cut at any moment leaves
// the old file or the new one, never an empty or partial one: the new bytes are flushed
// before the rename makes them the file, and the rename itself is made durable (POSIX: the
// folder is flushed after it; Windows: the rename returns only once it is on the disk).

#include "bindcore/files.hpp"
#include "disk_calls.hpp"
#include "testing/platform.hpp"
#include "testing/temp_dir.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::DiskCall;
using testing_support::DiskCalls;
using testing_support::fs_path;
using testing_support::TempDir;

constexpr bool POSIX = !testing_support::ON_WINDOWS;

// The calls, one a line, for a failure's message.
std::string listing(const std::vector<DiskCall>& calls) {
  std::ostringstream out;
  for (const DiskCall& call : calls) {
    if (call.kind == DiskCall::Kind::flush) {
      out << "  flush " << call.path << " (" << call.size << " bytes)\n";
    } else {
      out << "  rename " << call.path << " -> " << call.to
          << (call.write_through ? " (write-through)\n" : "\n");
    }
  }
  return out.str();
}

std::string file_name(const std::string& path) {
  return testing_support::utf8_of(fs_path(path).filename());
}

bool same_place(const std::string& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(fs_path(a), b, error);
}

struct Target {
  fs::path path;
  std::size_t size; // of the bytes written there
};

// Checks the calls that saved `targets`: every file's temporary file flushed whole before the
// first of the renames (so no rename can make an empty or partial file the file), each
// renamed over its target, and the renames made durable once they are done.

void expect_durable(const std::vector<DiskCall>& calls, const std::vector<Target>& targets,
                    const std::string& label) {
  const std::string seen = label + ", the calls:\n" + listing(calls);
  std::vector<std::size_t> renames;
  for (const Target& target : targets) {
    const auto rename = std::find_if(calls.begin(), calls.end(), [&](const DiskCall& call) {
      return call.kind == DiskCall::Kind::rename && same_place(call.to, target.path);
    });
    ASSERT_NE(rename, calls.end()) << "no rename onto " << target.path << "; " << seen;
    renames.push_back(static_cast<std::size_t>(rename - calls.begin()));
    if (!POSIX) {
      EXPECT_TRUE(rename->write_through) << seen;
    }
  }
  const auto first_rename = calls.begin() + static_cast<std::ptrdiff_t>(
                                                *std::min_element(renames.begin(), renames.end()));
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::string temp = file_name(calls[renames[i]].path);
    const bool flushed_whole = std::any_of(calls.begin(), first_rename, [&](const DiskCall& call) {
      return call.kind == DiskCall::Kind::flush && file_name(call.path) == temp &&
             call.size == targets[i].size;
    });
    EXPECT_TRUE(flushed_whole) << temp << " not flushed whole before the renames; " << seen;
  }
  if (POSIX) {
    const fs::path folder = targets.front().path.parent_path();
    const auto last_rename = calls.begin() + static_cast<std::ptrdiff_t>(
                                                 *std::max_element(renames.begin(), renames.end()));
    const bool folder_flushed =
        std::any_of(last_rename + 1, calls.end(), [&](const DiskCall& call) {
          return call.kind == DiskCall::Kind::flush && same_place(call.path, folder);
        });
    EXPECT_TRUE(folder_flushed) << "the folder not flushed after the last rename; " << seen;
  }
}

// The calls of one write_atomic of `bytes` to `path`.
std::vector<DiskCall> calls_of_write(const std::string& path, const std::string& bytes) {
  const DiskCalls disk;
  EXPECT_TRUE(bindcore::write_atomic(path, bytes)) << path;
  return disk.taken();
}

TEST(WriteAtomic, FlushesTheBytesBeforeTheRenameAndTheRenameAfterIt) {
  const std::string bytes(5000, 'n');
  for (const bool replacing : {false, true}) {
    const TempDir dir;
    if (replacing) {
      testing_support::write_file(dir.path() / "a.cfg", "old bytes");
    }
    const char* label = replacing ? "a file replaced" : "a new file";
    expect_durable(calls_of_write(dir / "a.cfg", bytes), {{dir.path() / "a.cfg", bytes.size()}},
                   label);
    EXPECT_EQ(testing_support::read_file(dir.path() / "a.cfg"), bytes) << label;
  }
}

// Through a link, the file replaced is the one it names, in that file's own folder: that is
// the folder whose rename must be made durable.
TEST(WriteAtomic, FlushesTheFolderOfTheFileALinkNames) {
  const TempDir dir;
  fs::create_directory(dir.path() / "cfg");
  fs::create_directory(dir.path() / "synced");
  testing_support::write_file(dir.path() / "synced/a.cfg", "old bytes");
  std::error_code error;
  fs::create_symlink(fs_path(testing_support::native("../synced/a.cfg")), dir.path() / "cfg/a.cfg",
                     error);
  if (error) {
    GTEST_SKIP() << "this system makes no file links here: " << error.message();
  }
  const std::string bytes(5000, 'n');
  expect_durable(calls_of_write(dir / "cfg/a.cfg", bytes),
                 {{dir.path() / "synced/a.cfg", bytes.size()}}, "through a link");
  EXPECT_EQ(testing_support::read_file(dir.path() / "synced/a.cfg"), bytes);
}

// A set written whole before any file of it is replaced (the cfg files): every file's bytes
// are flushed before the first rename, so none of the renames can leave an empty file.
TEST(PendingFile, FlushesEveryFileBeforeAnyRenameAndTheRenamesAfterThem) {
  const TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files{
      {"quipkit.cfg", std::string(300, 'e')},
      {"quipkit_page1.cfg", std::string(7000, '1')},
      {"quipkit_page2.cfg", ""},
  };
  testing_support::write_file(dir.path() / "quipkit.cfg", "old");
  std::vector<DiskCall> calls;
  {
    const DiskCalls disk;
    std::vector<bindcore::PendingFile> pending;
    for (const auto& [name, bytes] : files) {
      auto staged = bindcore::PendingFile::write(dir / name, bytes);
      ASSERT_TRUE(staged) << name;
      pending.push_back(std::move(*staged));
    }
    for (bindcore::PendingFile& file : pending) {
      ASSERT_TRUE(file.commit());
    }
    calls = disk.taken();
  }
  std::vector<Target> targets;
  targets.reserve(files.size());
  for (const auto& [name, bytes] : files) {
    targets.push_back({dir.path() / name, bytes.size()});
  }
  expect_durable(calls, targets, "a set of three");
}

} // namespace
