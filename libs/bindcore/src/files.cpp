// The platform-independent half of the file layer: the error text, path joining and the
// write_atomic algorithm. The system calls sit behind bindcore::detail in files_posix.cpp
// and files_win32.cpp.

#include "bindcore/files.hpp"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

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

constexpr std::string_view HEX = "0123456789abcdef";
constexpr std::size_t RANDOM_DIGITS = 16;
constexpr std::string_view TEMP_SUFFIX = ".tmp";

// "{path}.{process id}-{16 hex digits}.tmp".
std::string temp_path(const std::string& path) {
  std::string out = path;
  out += '.';
  out += std::to_string(detail::process_id());
  out += '-';
  const std::uint64_t bits = random_bits();
  for (int shift = 60; shift >= 0; shift -= 4) {
    out += HEX[(bits >> static_cast<unsigned>(shift)) & 0xFU];
  }
  out += TEMP_SUFFIX;
  return out;
}

// The process id in a name of temp_path's form, or none for any other name.
std::optional<unsigned long> temp_writer(std::string_view name) {
  if (!name.ends_with(TEMP_SUFFIX)) {
    return std::nullopt;
  }
  name.remove_suffix(TEMP_SUFFIX.size());
  if (name.size() < RANDOM_DIGITS + 1 ||
      name.substr(name.size() - RANDOM_DIGITS).find_first_not_of(HEX) != std::string_view::npos ||
      name[name.size() - RANDOM_DIGITS - 1] != '-') {
    return std::nullopt;
  }
  name.remove_suffix(RANDOM_DIGITS + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(dot + 1);
  unsigned long pid = 0;
  const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (digits.empty() || fault != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return pid;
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

tl::expected<PendingFile, OsError> PendingFile::write(const std::string& link_or_path,
                                                      std::string_view bytes) {
  auto target = detail::link_target(link_or_path);
  if (!target) {
    return tl::unexpected(target.error());
  }
  const std::string& path = *target;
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
    if (!detail::is_exists_code(written.error().code)) {
      detail::remove_quietly(temp); // a name found taken is someone else's file
    }
    return tl::unexpected(written.error());
  }
  return PendingFile(path, std::move(temp));
}

tl::expected<void, OsError> PendingFile::commit() {
  if (m_temp.empty()) {
    return tl::unexpected(OsError{});
  }
  if (auto renamed = detail::rename_replace(m_temp, m_target); !renamed) {
    discard();
    return renamed;
  }
  m_temp.clear();
  detail::sync_parent_quietly(m_target);
  return {};
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_temp(std::exchange(other.m_temp, {})) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    discard();
    m_target = std::move(other.m_target);
    m_temp = std::exchange(other.m_temp, {});
  }
  return *this;
}

PendingFile::~PendingFile() {
  discard();
}

void PendingFile::discard() noexcept {
  if (!m_temp.empty()) {
    detail::remove_quietly(m_temp);
    m_temp.clear();
  }
}

tl::expected<void, OsError> write_atomic(const std::string& path, std::string_view bytes) {
  return PendingFile::write(path, bytes).and_then([](PendingFile file) { return file.commit(); });
}

void remove_stale_temps(const std::string& dir) noexcept {
  try {
    for (const std::string& name : list_names(dir)) {
      if (const auto pid = temp_writer(name); pid && !detail::process_running(*pid)) {
        detail::remove_quietly(join_path(dir, name));
      }
    }
  } catch (...) { // std::bad_alloc from a name: the clean-up is best-effort
  }
}

tl::expected<void, OsError> rename_file(const std::string& from, const std::string& to) {
  return detail::rename_replace(from, to);
}

} // namespace bindcore
