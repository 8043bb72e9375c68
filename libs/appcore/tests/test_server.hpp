#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for the joke-line tests: it reads each request byte
// for byte, hands it to a handler, and writes back exactly the bytes the handler chose, so a
// test can see what the client really sent and can answer with broken or stalled replies
// no ordinary server library would produce. One request per connection, each connection
// on a thread of its own.
//
//   TestServer server([](const Request& r) { return Reply{"HTTP/1.1 204 No Content\r\n\r\n"}; });
//   // server.port() now answers every request with that reply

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
  enum class Then {
    close, // closes the connection
    stall, // keeps it open and silent until the client goes away
    drip,  // then writes one more byte every 100 ms until the client goes away
  };
  Then then = Then::close;
};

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
  bool m_stopping = false;
  std::vector<std::thread> m_connections;
  std::vector<std::thread::id> m_finished; // of m_connections, not joined yet
  std::vector<int> m_open_fds;
};

// A socket bound to 127.0.0.1 on an ephemeral port but not listening: connecting to it is
// refused for as long as the socket is held. Closed by the destructor.
class ClosedPort {
public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  [[nodiscard]] int port() const { return m_port; }

private:
  int m_fd = -1;
  int m_port = 0;
};

} // namespace goof_testing
