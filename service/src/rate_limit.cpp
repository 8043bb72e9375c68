#include "rate_limit.hpp"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <cmath>

namespace goofd {

long long retry_after_seconds(double missing_tokens, double seconds_per_token) {
  return std::max(1LL, static_cast<long long>(std::ceil(missing_tokens * seconds_per_token)));
}

memory_buckets::memory_buckets(unsigned rate_per_minute, unsigned burst)
    : m_seconds_per_token(60.0 / std::max(rate_per_minute, 1U)), m_burst(burst),
      m_last_sweep(clock::now()) {}

limit_decision memory_buckets::take(const std::string& client, clock::time_point now) {
  const std::lock_guard lock(m_mutex);
  sweep(now);
  auto [it, fresh] = m_buckets.try_emplace(client, bucket{m_burst, now});
  bucket& b = it->second;
  if (!fresh) {
    const double elapsed = std::chrono::duration<double>(now - b.at).count();
    b.tokens = std::min(m_burst, b.tokens + std::max(0.0, elapsed) / m_seconds_per_token);
    b.at = now;
  }
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return {};
  }
  return {false, retry_after_seconds(1 - b.tokens, m_seconds_per_token)};
}

std::size_t memory_buckets::size() const {
  const std::lock_guard lock(m_mutex);
  return m_buckets.size();
}

// A bucket that has filled up again says no more than a missing one, so once a minute the
// full ones are dropped: memory follows the clients of the last few minutes, not of all time.
void memory_buckets::sweep(clock::time_point now) {
  if (now - m_last_sweep < std::chrono::minutes(1)) {
    return;
  }
  m_last_sweep = now;
  std::erase_if(m_buckets, [&](const auto& entry) {
    const double elapsed = std::chrono::duration<double>(now - entry.second.at).count();
    return entry.second.tokens + elapsed / m_seconds_per_token >= m_burst;
  });
}

void memory_limiter::check(const std::string& client, const boost::asio::any_io_executor& executor,
                           std::function<void(limit_decision)> done) {
  boost::asio::dispatch(
      executor, [decision = m_buckets.take(client), done = std::move(done)] { done(decision); });
}

} // namespace goofd
