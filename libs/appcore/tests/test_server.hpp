#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for the joke-line tests: it reads each request byte
// for byte, hands it to the test, and writes back exactly the bytes the test chose, so a
// test can see what the client really sent and can answer with broken or stalled replies
// no ordinary server library would produce. One request per connection, each connection
// on a thread of its own.
//
//   TestServer server([](const Request& r) { return Reply{ok_json(R"({"line":"hi"})")}; });
//   auto line = appcore::fetch_line(server.url(), ...);
//   // server.requests()[0].head starts with "POST /api/goof HTTP/1.1\r\n"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace goof_testing {

struct Request {
  std::string head; // the request line and headers, up to and with the blank line
  std::string body; // Content-Length bytes after the head
  [[nodiscard]] std::string target() const; // "/api/goof"
};

struct Reply {
  std::string bytes; // written as they are
  // Keeps the connection open and silent after the bytes, until the server stops.
  bool stall = false;
};

// A whole reply with a Content-Length, closing the connection; `status` is e.g. "200 OK".
[[nodiscard]] std::string reply(std::string_view status, std::string_view body,
                                std::string_view extra_headers = {});

class TestServer {
public:
  using Handler = std::function<Reply(const Request&)>;
  enum class Transport { plain, tls_self_signed };

  // Listens on an ephemeral port. `tls_self_signed` speaks TLS with a certificate made up
  // for this server alone (for 127.0.0.1, trusted by nobody).
  explicit TestServer(Handler handler, Transport transport = Transport::plain);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  [[nodiscard]] int port() const { return m_port; }
  // "http://127.0.0.1:PORT" (or https).
  [[nodiscard]] std::string url() const;
  // Every request read so far, in the order they were complete.
  [[nodiscard]] std::vector<Request> requests() const;
  // Why each failed TLS handshake failed, as OpenSSL tells it ("tlsv1 alert unknown ca").
  [[nodiscard]] std::vector<std::string> tls_failures() const;
  // Waits, for at most a few seconds, until every connection accepted so far is closed: the
  // client may be done with a connection before the server has noticed.
  void wait_until_idle();

private:
  struct Tls;
  void accept_loop();
  void serve(int fd);

  Handler m_handler;
  std::unique_ptr<Tls> m_tls;
  int m_listener = -1;
  int m_port = 0;
  std::thread m_acceptor;

  mutable std::mutex m_mutex;
  std::condition_variable m_stopped;
  std::condition_variable m_idle;
  bool m_stopping = false;
  std::vector<std::thread> m_connections;
  std::vector<int> m_open_fds;
  std::vector<Request> m_requests;
  std::vector<std::string> m_tls_failures;
};

// A port on 127.0.0.1 that nothing listens on (bound for a moment, then released).
[[nodiscard]] int closed_port();

} // namespace goof_testing
