#pragma once

// What a save asks of the disk, seen from inside the test program: every flush to stable
// storage and every rename it makes, in order, with the paths they name. The program that
// links disk_calls_posix.cpp or disk_calls_win32.cpp has these calls pass through the
// recorder first and then reach the system as they would have.
//
//   const DiskCalls disk;
//   ASSERT_TRUE(bindcore::write_atomic(path, "x"));
//   for (const DiskCall& call : disk.taken()) ...

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct DiskCall {
  enum class Kind { flush, rename };
  Kind kind = Kind::flush;
  std::string path;           // the file or folder flushed, or the file renamed (UTF-8)
  std::string to;             // where a rename put it
  std::uint64_t size = 0;     // a flushed file's size at the flush
  bool write_through = false; // a rename that returns only once it is on the disk (Windows)
};

// Records the calls made while it lives; one at a time.
class DiskCalls {
public:
  DiskCalls();
  ~DiskCalls();
  DiskCalls(const DiskCalls&) = delete;
  DiskCalls& operator=(const DiskCalls&) = delete;

  [[nodiscard]] std::vector<DiskCall> taken() const;
};

// POSIX: from now on the first flush of a temporary file (a name ending ".tmp") writes one
// byte to the file descriptor `report` and then never returns, as a save on a disk that
// stopped answering. For a child process that a test then kills mid-save.
void hang_at_temp_flush(int report);

} // namespace testing_support
