// File-layer faults that need the file system itself to refuse: a small file system mounted
// for the test, which only root can do; the tests say so and skip elsewhere.

#include "bindcore/files.hpp"
#include "testing/mount_linux.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using testing_support::Mount;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::tree;
using testing_support::write_file;

// A disk that fills up during the write: its error, the old file as it was, and no
// temporary file left to keep the disk full.
TEST(WriteAtomic, FullDiskKeepsTheOldFileAndLeavesNothingBeside) {
  const TempDir dir;
  const Mount disk("tmpfs", dir.text(), 0, "tmpfs", "size=64k");
  if (!disk.ok()) {
    GTEST_SKIP() << "needs root to mount a small file system";
  }
  write_file(dir / "profile.json", "old");
  write_file(dir / "filler", std::string(std::size_t{40} * 1024, 'x'));
  auto result = bindcore::write_atomic(dir / "profile.json", std::string(57 * 1024, 'n'));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "No space left on device (os error 28)");
  EXPECT_EQ(read_file(dir / "profile.json"), "old");
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"filler", "profile.json"}));
}

} // namespace
