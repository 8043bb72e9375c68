// A load generator for the joke-line service's benchmark: many concurrent HTTPS clients
// against one address, each request either on a new connection with its own full TLS
// handshake (as the app makes them) or on kept-alive connections.
//
//   goofd_load --port P --ca cert.pem --requests N --concurrency C (--new | --keep-alive)
//   goofd_load --port P --ca cert.pem --idle N     (open N connections, then wait for stdin)
//
// Prints one line: requests, failures, seconds, requests/s, median and p99 latency in ms.

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using clock_type = std::chrono::steady_clock;

namespace {

struct run_state {
  net::io_context& io;
  ssl::context& tls;
  tcp::endpoint endpoint;
  http::request<http::string_body> request;
  std::size_t total = 0;
  std::size_t issued = 0;
  std::size_t failures = 0;
  std::vector<double> latencies_ms;
};

class client : public std::enable_shared_from_this<client> {
public:
  client(run_state& state, bool keep_alive) : m_state(state), m_keep_alive(keep_alive) {}

  void next() {
    if (m_state.issued >= m_state.total) {
      return;
    }
    ++m_state.issued;
    m_started = clock_type::now();
    if (m_stream && m_keep_alive) {
      send();
      return;
    }
    m_stream = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(m_state.io, m_state.tls);
    beast::get_lowest_layer(*m_stream).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(*m_stream).async_connect(
        m_state.endpoint, [self = shared_from_this()](beast::error_code ec) {
          if (ec) {
            return self->failed();
          }
          self->m_stream->async_handshake(ssl::stream_base::client, [self](beast::error_code e) {
            if (e) {
              return self->failed();
            }
            self->send();
          });
        });
  }

private:
  void send() {
    http::async_write(
        *m_stream, m_state.request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) {
            return self->failed();
          }
          self->m_reply = {};
          http::async_read(*self->m_stream, self->m_buffer, self->m_reply,
                           [self](beast::error_code e, std::size_t) { self->done(e); });
        });
  }

  void done(beast::error_code ec) {
    if (ec || m_reply.result() != http::status::ok) {
      return failed();
    }
    m_state.latencies_ms.push_back(
        std::chrono::duration<double, std::milli>(clock_type::now() - m_started).count());
    if (!m_keep_alive) {
      beast::error_code ignored;
      beast::get_lowest_layer(*m_stream).socket().close(ignored);
      m_stream.reset();
      m_buffer.clear();
    }
    next();
  }

  void failed() {
    ++m_state.failures;
    m_stream.reset();
    m_buffer.clear();
    next();
  }

  run_state& m_state;
  bool m_keep_alive;
  std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> m_stream;
  beast::flat_buffer m_buffer;
  http::response<http::string_body> m_reply;
  clock_type::time_point m_started;
};

// Opens `count` connections, each with one request answered, and holds them open.
int hold_idle(run_state& state, std::size_t count) {
  std::vector<std::unique_ptr<beast::ssl_stream<beast::tcp_stream>>> open;
  beast::flat_buffer buffer;
  for (std::size_t i = 0; i < count; ++i) {
    auto s = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(state.io, state.tls);
    beast::error_code ec;
    beast::get_lowest_layer(*s).connect(state.endpoint, ec);
    if (!ec) {
      s->handshake(ssl::stream_base::client, ec);
    }
    if (!ec) {
      http::write(*s, state.request, ec);
    }
    http::response<http::string_body> reply;
    if (!ec) {
      http::read(*s, buffer, reply, ec);
    }
    if (ec || reply.result() != http::status::ok) {
      std::fprintf(stderr, "connection %zu failed: %s\n", i, ec.message().c_str());
      return 1;
    }
    open.push_back(std::move(s));
  }
  std::printf("open %zu\n", open.size());
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line); // held until told
  return 0;
}

} // namespace

static int run(const std::vector<std::string>& args) {
  const auto value = [&](const std::string& flag, const std::string& fallback) {
    const auto it = std::find(args.begin(), args.end(), flag);
    return it != args.end() && it + 1 != args.end() ? *(it + 1) : fallback;
  };
  const auto flag = [&](const std::string& f) {
    return std::find(args.begin(), args.end(), f) != args.end();
  };

  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  net::io_context io(1);
  ssl::context tls(ssl::context::tls_client);
  tls.load_verify_file(value("--ca", "cert.pem"));
  tls.set_verify_mode(ssl::verify_peer);
  // Every new connection makes a full handshake, as the app's client does: no session
  // is offered for resumption.
  SSL_CTX_set_session_cache_mode(tls.native_handle(), SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(tls.native_handle(), SSL_OP_NO_TICKET);

  run_state state{io, tls, {}, {}, 0, 0, 0, {}};
  state.endpoint = {net::ip::make_address("127.0.0.1"),
                    static_cast<unsigned short>(std::stoi(value("--port", "0")))};
  state.request = {http::verb::post, "/api/goof", 11};
  state.request.set(http::field::host, "127.0.0.1");
  state.request.set(http::field::accept, "*/*");
  state.request.set(http::field::content_type, "application/json");
  state.request.body() = R"({"existing":["gg ez","nice flash"],"prompt":"my mate Dave who )"
                         R"(always dies first","temperature":0.699999988079071})";
  state.request.prepare_payload();

  if (flag("--idle")) {
    return hold_idle(state, std::stoul(value("--idle", "1000")));
  }

  state.total = std::stoul(value("--requests", "10000"));
  const std::size_t concurrency = std::stoul(value("--concurrency", "64"));
  const bool keep_alive = flag("--keep-alive");
  state.latencies_ms.reserve(state.total);
  const auto started = clock_type::now();
  for (std::size_t i = 0; i < concurrency; ++i) {
    std::make_shared<client>(state, keep_alive)->next();
  }
  io.run();
  const double seconds = std::chrono::duration<double>(clock_type::now() - started).count();

  auto& l = state.latencies_ms;
  std::sort(l.begin(), l.end());
  const auto at = [&](double q) {
    return l.empty() ? 0.0
                     : l[std::min(l.size() - 1,
                                  static_cast<std::size_t>(q * static_cast<double>(l.size())))];
  };
  std::printf("requests %zu failures %zu seconds %.2f rps %.0f median_ms %.2f p99_ms %.2f\n",
              l.size(), state.failures, seconds, static_cast<double>(l.size()) / seconds, at(0.5),
              at(0.99));
  return state.failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) { // a bad flag or an unreadable certificate
    std::fprintf(stderr, "goofd_load: %s\n", e.what());
    return 2;
  }
}
