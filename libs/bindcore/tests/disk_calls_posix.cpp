// The recorder of disk_calls.hpp on Linux: this program's own fsync, fdatasync and rename,
// which the static bindcore library's calls reach before the C library's (the executable's
// definitions come first in the dynamic linker's search). Each notes the call, with the path
// of the descriptor from /proc/self/fd, and then makes the real one.

#include "disk_calls.hpp"

#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {
namespace {

std::mutex calls_lock;
std::vector<DiskCall> calls;
bool recording = false;
int hang_report = -1;

std::string fd_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
  path.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return path;
}

void flushing(int fd) {
  const std::lock_guard lock(calls_lock);
  if (!recording && hang_report < 0) {
    return;
  }
  DiskCall call;
  call.path = fd_path(fd);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    call.size = static_cast<std::uint64_t>(info.st_size);
  }
  if (hang_report >= 0 && call.path.ends_with(".tmp")) {
    (void)::write(hang_report, "!", 1);
    for (;;) {
      ::pause(); // until the test kills this process
    }
  }
  calls.push_back(std::move(call));
}

template <typename Call>
Call real(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

} // namespace

DiskCalls::DiskCalls() {
  const std::lock_guard lock(calls_lock);
  calls.clear();
  recording = true;
}

DiskCalls::~DiskCalls() {
  const std::lock_guard lock(calls_lock);
  recording = false;
}

std::vector<DiskCall> DiskCalls::taken() const {
  const std::lock_guard lock(calls_lock);
  return calls;
}

void hang_at_temp_flush(int report) {
  const std::lock_guard lock(calls_lock);
  hang_report = report;
}

} // namespace testing_support

extern "C" {

int fsync(int fd) {
  static const auto next = testing_support::real<int (*)(int)>("fsync");
  testing_support::flushing(fd);
  return next(fd);
}

int fdatasync(int fd) {
  static const auto next = testing_support::real<int (*)(int)>("fdatasync");
  testing_support::flushing(fd);
  return next(fd);
}

int rename(const char* from, const char* to) {
  static const auto next = testing_support::real<int (*)(const char*, const char*)>("rename");
  const int result = next(from, to);
  const std::lock_guard lock(testing_support::calls_lock);
  if (testing_support::recording && result == 0) {
    testing_support::calls.push_back({testing_support::DiskCall::Kind::rename, from, to, 0, false});
  }
  return result;
}

} // extern "C"
