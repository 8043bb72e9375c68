#pragma once
// The HTTP server: listeners, connections and the four routes.
//
// Event-driven: every connection is a chain of asynchronous reads and writes on one of a
// small fixed set of io_contexts, each run by one thread, so a connection's handlers never
// run at once and need no strand or lock. No thread waits on a client.

#include "config.hpp"
#include "goofd/generator.hpp"
#include "goofd/model_engine.hpp"
#include "metrics.hpp"
#include "rate_limit.hpp"
#include "tls.hpp"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tl/expected.hpp>
#include <unordered_map>
#include <variant>
#include <vector>

namespace goofd {

// The peers whose X-Forwarded-For is believed.
class trusted_proxies {
public:
  // Each entry an address or ADDR/PREFIX; a fault names the entry.
  [[nodiscard]] static tl::expected<trusted_proxies, std::string>
  parse(const std::vector<std::string>& entries);

  [[nodiscard]] bool contains(const boost::asio::ip::address& a) const;
  [[nodiscard]] bool empty() const { return m_networks.empty(); }

  // The client behind `peer`: the peer itself unless it is trusted, else the right-most
  // X-Forwarded-For address that is not a trusted proxy (a malformed entry ends the walk).
  [[nodiscard]] boost::asio::ip::address client(const boost::asio::ip::address& peer,
                                                std::string_view forwarded_for) const;

private:
  std::vector<std::variant<boost::asio::ip::network_v4, boost::asio::ip::network_v6>> m_networks;
};

// IPv4 peers of a dual-stack listener arrive as ::ffff:a.b.c.d; they are the same client.
[[nodiscard]] boost::asio::ip::address plain_address(const boost::asio::ip::address& a);

class connection;

// What every connection shares.
class server {
public:
  // `threads` are the io_contexts that take and serve connections, one thread each; each is
  // kept running until stop().
  // `model`, when given, is asked for every line and falls back to the grammar engine it was
  // made with (the program hands that one in as `line_engine`); without it `line_engine`
  // answers.
  server(std::vector<boost::asio::io_context*> threads, config settings, metrics& counters,
         std::unique_ptr<engine> line_engine, std::unique_ptr<model_engine> model,
         std::unique_ptr<rate_limiter> limiter, trusted_proxies proxies,
         std::unique_ptr<tls_certificate> certificate);
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Binds and listens on every configured address; `on_listening` gets each URL once its
  // listener accepts. A fault is one line.
  [[nodiscard]] tl::expected<void, std::string>
  listen(const std::function<void(const std::string& url)>& on_listening);

  // Stops accepting, closes idle connections and lets requests in flight finish; once the
  // last connection is gone the io_contexts run dry.
  void stop();
  [[nodiscard]] bool stopping() const { return m_stopping; }

  // Reads the certificate again (SIGHUP). Returns the line to log.
  [[nodiscard]] std::string reload_certificate();

  [[nodiscard]] const config& settings() const { return m_settings; }
  [[nodiscard]] metrics& counters() { return m_metrics; }
  [[nodiscard]] rate_limiter& limiter() { return *m_limiter; }
  [[nodiscard]] const trusted_proxies& proxies() const { return m_proxies; }

  // One line from the engine; engines need not be thread-safe, so calls take turns.
  [[nodiscard]] tl::expected<std::string, refusal> make_line(const goof_request& request);

  using line_handler = std::function<void(tl::expected<std::string, refusal>)>;
  // One line, counted in the metrics: from the model engine when there is one, and then
  // `done` runs later on `executor` (the asking connection's); else from make_line(), and
  // `done` runs before this returns.
  void async_line(goof_request request, const boost::asio::any_io_executor& executor,
                  line_handler done);

  // Bookkeeping of open connections, for the cap and for stop().
  [[nodiscard]] bool admit(); // false when at the cap
  std::uint64_t track(const std::shared_ptr<connection>& c);
  void untrack(std::uint64_t id);

private:
  class listener;

  std::vector<boost::asio::io_context*> m_threads;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_keep;
  config m_settings;
  metrics& m_metrics;
  std::unique_ptr<engine> m_engine;
  std::unique_ptr<model_engine> m_model; // after m_engine, so it goes first: it falls back on it
  std::unique_ptr<rate_limiter> m_limiter;
  trusted_proxies m_proxies;
  std::unique_ptr<tls_certificate> m_certificate;
  std::vector<std::shared_ptr<listener>> m_listeners;
  std::atomic<bool> m_stopping{false};

  std::mutex m_engine_mutex;
  std::uint64_t m_seed_base = 0;
  std::uint64_t m_requests = 0;

  std::mutex m_connections_mutex;
  std::unordered_map<std::uint64_t, std::weak_ptr<connection>> m_connections;
  std::uint64_t m_next_id = 0;
  std::atomic<std::size_t> m_open{0};
};

// A connection as the server's bookkeeping sees it.
class connection {
public:
  connection() = default;
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;
  virtual ~connection() = default;
  // Closes the connection if it is waiting for a request that has not begun.
  virtual void close_if_idle() = 0;
};

} // namespace goofd
