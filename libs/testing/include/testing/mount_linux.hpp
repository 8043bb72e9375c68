#pragma once

// Linux only: a mount made for one test and undone at its end, for faults that need the file
// system itself to refuse (a read-only folder, a full disk). Only root can mount; tests check
// ok() and skip with that reason elsewhere.

#include <string>
#include <sys/mount.h>

namespace testing_support {

class Mount {
public:
  // A bind mount of `source` on `target` (flags MS_BIND...), or a file system of `type`
  // with its `options` ("tmpfs", "size=64k").
  Mount(const std::string& source, const std::string& target, unsigned long flags,
        const char* type = nullptr, const char* options = nullptr)
      : m_target(target) {
    m_ok = ::mount(source.c_str(), target.c_str(), type, flags, options) == 0;
  }
  ~Mount() {
    if (m_ok) {
      ::umount2(m_target.c_str(), MNT_DETACH);
    }
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  [[nodiscard]] bool ok() const { return m_ok; }
  [[nodiscard]] bool remount_read_only() const {
    return ::mount(nullptr, m_target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
           0;
  }

private:
  std::string m_target;
  bool m_ok = false;
};

} // namespace testing_support
