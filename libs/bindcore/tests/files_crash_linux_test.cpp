// A save cut short by the end of its process: the temporary file it leaves stays while the
// process still runs (another save in progress) and goes at the next start's clean-up once
// the process is gone. The saving process is a real one, killed in the middle of its save.

#include "bindcore/files.hpp"
#include "disk_calls.hpp"
#include "testing/temp_dir.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::TempDir;
using testing_support::tree;

// A child process that saves `bytes` to `path` and stops for good at the flush of its
// temporary file: written, not yet renamed. Killed and reaped when this goes.
class HungSave {
public:
  HungSave(const std::string& path, const std::string& bytes) {
    int report[2];
    if (::pipe(report) != 0) {
      return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(report[0]);
      testing_support::hang_at_temp_flush(report[1]);
      (void)bindcore::write_atomic(path, bytes);
      ::_exit(0); // the save went through without flushing: the parent reads no byte
    }
    ::close(report[1]);
    char byte = 0;
    ssize_t got = -1;
    while (m_pid > 0 && (got = ::read(report[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    m_hung = got == 1;
  }
  ~HungSave() { kill(); }
  HungSave(const HungSave&) = delete;
  HungSave& operator=(const HungSave&) = delete;

  // Whether the child reached the flush and hangs there.
  [[nodiscard]] bool hung() const { return m_hung; }

  void kill() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      int status = 0;
      while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
      }
      m_pid = -1;
    }
  }

private:
  pid_t m_pid = -1;
  bool m_hung = false;
};

TEST(RemoveStaleTemps, ClearsTheTemporaryFileOfASaveWhoseProcessWasKilled) {
  const TempDir dir;
  testing_support::write_file(dir / "profile.json", "old");
  HungSave save(dir / "profile.json", "new");
  ASSERT_TRUE(save.hung()) << "the save never reached its flush";
  const std::vector<std::string> mid_save = tree(dir.path());
  ASSERT_EQ(mid_save.size(), 2U) << "the save's temporary file beside profile.json";

  bindcore::remove_stale_temps(dir.text());
  EXPECT_EQ(tree(dir.path()), mid_save) << "the running save's file was taken";

  save.kill();
  bindcore::remove_stale_temps(dir.text());
  EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"profile.json"});
  EXPECT_EQ(testing_support::read_file(dir.path() / "profile.json"), "old");
}

} // namespace
