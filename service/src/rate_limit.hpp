#pragma once
// The per-client limit: a token bucket per client address. A client may ask for `burst`
// lines at once, then one more each 60/rate seconds.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace goofd {

struct limit_decision {
  bool allowed = true;
  long long retry_after_seconds = 0; // when refused: whole seconds until a token is back, >= 1
};

// One copy's own buckets. Thread-safe.
class memory_buckets {
public:
  using clock = std::chrono::steady_clock;

  memory_buckets(unsigned rate_per_minute, unsigned burst);

  [[nodiscard]] limit_decision take(const std::string& client, clock::time_point now);
  [[nodiscard]] limit_decision take(const std::string& client) {
    return take(client, clock::now());
  }

  [[nodiscard]] std::size_t size() const;

private:
  struct bucket {
    double tokens = 0;
    clock::time_point at;
  };
  void sweep(clock::time_point now);

  double m_seconds_per_token;
  double m_burst;
  mutable std::mutex m_mutex;
  std::unordered_map<std::string, bucket> m_buckets;
  clock::time_point m_last_sweep;
};

// Seconds to wait for the next token, given the fraction of one still missing.
[[nodiscard]] long long retry_after_seconds(double missing_tokens, double seconds_per_token);

// Where the HTTP layer asks. `done` is called exactly once, on `executor`.
class rate_limiter {
public:
  rate_limiter() = default;
  rate_limiter(const rate_limiter&) = delete;
  rate_limiter& operator=(const rate_limiter&) = delete;
  virtual ~rate_limiter() = default;

  virtual void check(const std::string& client, const boost::asio::any_io_executor& executor,
                     std::function<void(limit_decision)> done) = 0;
  // Stops any background work so the I/O threads can run dry at shutdown.
  virtual void stop() {}
};

class memory_limiter final : public rate_limiter {
public:
  memory_limiter(unsigned rate_per_minute, unsigned burst) : m_buckets(rate_per_minute, burst) {}
  void check(const std::string& client, const boost::asio::any_io_executor& executor,
             std::function<void(limit_decision)> done) override;

private:
  memory_buckets m_buckets;
};

} // namespace goofd
