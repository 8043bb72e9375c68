// The tests' platform helpers on POSIX: starting programs (posix_spawn with the standard
// streams redirected) and removing folder trees.

#include "testing/platform.hpp"

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace testing_support {

int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& input, const std::string& output) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into the strings of `words`, so `words` must not change or go away before
  // the spawn call returns.
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 0 and 1 are opened for the child alone; 2 has no action, so standard error stays
  // the parent's.
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // posix_spawn takes `program` as a path without searching PATH, and returns the error number
  // instead of setting errno.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  // A child ended by a signal has no exit status and also gives -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

unsigned long process_id() {
  return static_cast<unsigned long>(getpid());
}

void remove_tree(const std::string& folder) {
  // With an error_code, file system errors don't throw, which matters because TempDir's destructor
  // calls this.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::string own_folder() {
  // The link names the executable itself, whatever the working directory is.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

} // namespace testing_support
