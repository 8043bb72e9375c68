/*
 * Counts what the service does and writes the totals out as Prometheus text. Requests, latencies
 * and lines sit in maps and plain numbers under m_mutex, because one request changes several of
 * them together; the single counters are atomics and take no lock. render() holds the same mutex
 * while it builds the whole reply, so the request and latency figures in it agree with each other,
 * while the atomics are read one by one and may be a moment newer.
 */
#include "metrics.hpp"

#include "bindcore/json.hpp"

#include <cstdio>

namespace goofd {

void metrics::count_request(std::string_view route, unsigned status,
                            std::chrono::steady_clock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  const std::lock_guard lock(m_mutex);
  ++m_requests[{std::string(route), status}];
  // The buckets are cumulative, as Prometheus expects: a request of 3 ms adds one to each of the
  // eight bounds from 0.005 to 1. One of 2 s fits no bound and shows only in m_latency_count,
  // which render() writes as the +Inf bucket.
  for (std::size_t i = 0; i < LATENCY_BUCKETS.size(); ++i) {
    if (seconds <= LATENCY_BUCKETS[i]) {
      ++m_latency_buckets[i];
    }
  }
  ++m_latency_count;
  m_latency_sum += seconds;
}

void metrics::count_line(std::string_view engine) {
  const std::lock_guard lock(m_mutex);
  // The map's std::less<> lets find() take the string_view as it is, so a std::string is built
  // only for an engine's first line.
  auto it = m_lines.find(engine);
  if (it == m_lines.end()) {
    it = m_lines.emplace(std::string(engine), 0).first;
  }
  ++it->second;
}

std::string metrics::render() const {
  const auto number = [](double d) {
    return bindcore::json::format_f64(d);
  };
  std::string out;
  const auto head = [&out](std::string_view name, std::string_view type, std::string_view help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
  };
  const auto scalar = [&out](std::string_view name, auto value) {
    out.append(name).append(" ").append(std::to_string(value)).append("\n");
  };

  const std::lock_guard lock(m_mutex);
  head("goofd_requests_total", "counter", "Requests answered, by route and status.");
  // Label values go in unescaped, so a route must hold no quote, backslash or newline.
  for (const auto& [key, count] : m_requests) {
    out += "goofd_requests_total{route=\"" + key.first + "\",status=\"" +
           std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
  }
  head("goofd_request_duration_seconds", "histogram",
       "Time from a request's head to its reply's end.");
  for (std::size_t i = 0; i < LATENCY_BUCKETS.size(); ++i) {
    std::array<char, 32> bound{};
    // %g keeps the bounds short: 0.0005 and 1, where %f would give 0.000500 and 1.000000.
    std::snprintf(bound.data(), bound.size(), "%g", LATENCY_BUCKETS[i]);
    out += "goofd_request_duration_seconds_bucket{le=\"" + std::string(bound.data()) + "\"} " +
           std::to_string(m_latency_buckets[i]) + "\n";
  }
  out += "goofd_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(m_latency_count) +
         "\n";
  out += "goofd_request_duration_seconds_sum " + number(m_latency_sum) + "\n";
  out += "goofd_request_duration_seconds_count " + std::to_string(m_latency_count) + "\n";
  head("goofd_lines_total", "counter", "Lines made, by engine.");
  for (const auto& [engine, count] : m_lines) {
    out += "goofd_lines_total{engine=\"" + engine + "\"} " + std::to_string(count) + "\n";
  }
  // Loaded once, so the test and the loop use the same pointer. A reason that has not occurred is
  // still written, with 0.
  if (const model_engine* model = m_model.load()) {
    head("goofd_model_fallbacks_total", "counter",
         "Lines the grammar made because the model gave none usable, by reason.");
    for (std::size_t i = 0; i < FALLBACK_REASONS; ++i) {
      const auto reason = static_cast<fallback_reason>(i);
      out += "goofd_model_fallbacks_total{reason=\"" + std::string(reason_name(reason)) + "\"} " +
             std::to_string(model->fallbacks(reason)) + "\n";
    }
  }
  head("goofd_rate_limited_total", "counter", "Requests refused by the per-client limit.");
  scalar("goofd_rate_limited_total", m_rate_limited.load());
  head("goofd_refused_total", "counter", "Requests whose prompt the engine refused.");
  scalar("goofd_refused_total", m_refused.load());
  head("goofd_connections_refused_total", "counter",
       "Connections closed at once because too many were open.");
  scalar("goofd_connections_refused_total", m_connections_refused.load());
  head("goofd_open_connections", "gauge", "Connections open now.");
  scalar("goofd_open_connections", m_open_connections.load());
  // Without Redis configured these two metrics are left out, so a 0 here is not mistaken for a
  // service that was not meant to share its limit.
  if (m_limit_shared_configured) {
    head("goofd_rate_limit_shared", "gauge",
         "1 while the limit is shared through Redis, 0 while this copy limits alone.");
    scalar("goofd_rate_limit_shared", m_limit_shared.load());
    head("goofd_rate_limit_fallbacks_total", "counter",
         "Requests limited by this copy alone because Redis did not answer.");
    scalar("goofd_rate_limit_fallbacks_total", m_limit_fallbacks.load());
  }
  return out;
}

} // namespace goofd
