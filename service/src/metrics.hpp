#pragma once
// The service's counters, served as Prometheus text at /metrics. Thread-safe.

#include "goofd/model_engine.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace goofd {

class metrics {
public:
  // Upper bounds of the latency histogram's buckets, in seconds.
  static constexpr std::array<double, 11> LATENCY_BUCKETS{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                          0.05,   0.1,   0.25,   0.5,   1};

  // `route` is one of the served paths, or "other".
  void count_request(std::string_view route, unsigned status,
                     std::chrono::steady_clock::duration took);
  void count_rate_limited() { ++m_rate_limited; }
  void count_refused() { ++m_refused; }
  void count_connection_refused() { ++m_connections_refused; }
  void count_line(std::string_view engine);
  void count_limit_fallback() { ++m_limit_fallbacks; }
  void set_limit_shared(bool shared) { m_limit_shared = shared ? 1 : 0; }
  void set_limit_configured_shared() {
    m_limit_shared = 1;
    m_limit_shared_configured = true;
  }
  void connection_opened() { ++m_open_connections; }
  void connection_closed() { --m_open_connections; }
  [[nodiscard]] std::int64_t open_connections() const { return m_open_connections; }

  // The model engine whose fallbacks are shown, by reason; none (nullptr) shows none.
  void watch_model(const model_engine* model) { m_model = model; }

  [[nodiscard]] std::string render() const;

private:
  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, unsigned>, std::uint64_t> m_requests;
  std::map<std::string, std::uint64_t, std::less<>> m_lines;
  std::array<std::uint64_t, LATENCY_BUCKETS.size()> m_latency_buckets{};
  std::uint64_t m_latency_count = 0;
  double m_latency_sum = 0;

  std::atomic<std::uint64_t> m_rate_limited{0};
  std::atomic<std::uint64_t> m_refused{0};
  std::atomic<std::uint64_t> m_connections_refused{0};
  std::atomic<std::uint64_t> m_limit_fallbacks{0};
  std::atomic<int> m_limit_shared{0};
  std::atomic<bool> m_limit_shared_configured{false};
  std::atomic<std::int64_t> m_open_connections{0};
  std::atomic<const model_engine*> m_model{nullptr};
};

} // namespace goofd
