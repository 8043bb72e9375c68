// The platform-independent half of the file layer: the error text, path joining and the
// write_atomic algorithm. The system calls sit behind bindcore::detail in files_posix.cpp
// and files_win32.cpp.

#include "bindcore/files.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace bindcore {
namespace {

// How many taken names write_atomic tries before it gives up with the last error. With 64
// random bits a second clash means something other than chance is at work.
constexpr int TEMP_NAME_TRIES = 8;

// 64 random bits for a temporary name. Each thread has its own generator, seeded from the
// system's random source where there is one, and from the clock and the thread otherwise:
// the names need to differ, not to be secret, and the exclusive create catches a clash.
std::uint64_t random_bits() {
  thread_local std::mt19937_64 engine = [] {
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()))
            << 1U;
    try {
      std::random_device device;
      seed ^= (static_cast<std::uint64_t>(device()) << 32U) ^ device();
    } catch (...) { // no random source: the clock and the thread tell the threads apart
    }
    return std::mt19937_64(seed);
  }();
  return engine();
}

// "{path}.{process id}-{16 hex digits}.tmp".
std::string temp_path(const std::string& path) {
  constexpr std::string_view HEX = "0123456789abcdef";
  std::string out = path;
  out += '.';
  out += std::to_string(detail::process_id());
  out += '-';
  const std::uint64_t bits = random_bits();
  for (int shift = 60; shift >= 0; shift -= 4) {
    out += HEX[(bits >> static_cast<unsigned>(shift)) & 0xFU];
  }
  out += ".tmp";
  return out;
}

} // namespace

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
  std::string temp;
  tl::expected<void, OsError> written;
  for (int tries = 0; tries < TEMP_NAME_TRIES; ++tries) {
    temp = temp_path(path);
    written = detail::create_flushed(temp, bytes);
    if (written || !detail::is_exists_code(written.error().code)) {
      break;
    }
  }
  if (!written) {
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
