#pragma once
// The program's settings, all from command-line flags.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace goofd {

struct host_port {
  std::string host;
  std::uint16_t port = 0; // 0: the system picks a free one
};

struct config {
  std::vector<host_port> http;
  std::vector<host_port> https;
  std::string cert_file;
  std::string key_file;
  unsigned rate_per_minute = 20; // 0 turns the limit off
  unsigned burst = 5;            // 0 turns the limit off
  std::optional<std::uint64_t> seed;
  std::string data_dir;
  std::vector<std::string> trusted_proxies; // addresses or ADDR/PREFIX networks
  std::size_t max_connections = 1024;
  // From a connection's start, or the end of its last reply, to a whole request head; so it
  // is the keep-alive wait as well.
  std::chrono::milliseconds head_timeout{10'000};
  std::chrono::milliseconds body_timeout{10'000};
  std::optional<host_port> redis;
  unsigned threads = 0; // 0: one per core
  // The language-model engine; without a URL the grammar engine answers alone.
  std::string model_url;
  std::string model_name;
  std::string model_key_file; // empty: no key is sent (a local server needs none)
  std::chrono::milliseconds model_timeout{8'000};
  std::string model_ca_file;

  [[nodiscard]] bool asks_model() const { return !model_url.empty(); }

  [[nodiscard]] bool rate_limited() const { return rate_per_minute > 0 && burst > 0; }
};

// What the command line asks for: run with a config, or print the help.
struct command_line {
  bool help = false;
  config settings;
};

// Reads the flags (without the program name). A fault is one line saying which flag is
// wrong and how; `default_data_dir` is used when --data is not given.
[[nodiscard]] tl::expected<command_line, std::string>
parse_command_line(const std::vector<std::string>& args, const std::string& default_data_dir);

[[nodiscard]] std::string help_text();

// "HOST:PORT" or "[V6ADDR]:PORT".
[[nodiscard]] tl::expected<host_port, std::string> parse_host_port(const std::string& text);

} // namespace goofd
