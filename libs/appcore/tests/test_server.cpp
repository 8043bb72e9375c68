/*
 * Accepts loopback connections, reads one request from each, passes it to the handler and plays
 * back the handler's bytes, optionally over TLS. The constructor starts the acceptor thread, whose
 * accept_loop gives each connection a thread running serve. One mutex guards the stop flag, the
 * open descriptors and the lists of running and finished threads. Shutting down depends on order:
 * the destructor sets the flag and shuts down the open sockets under the lock, then joins the
 * acceptor, and only then the connection threads.
 */
#include "test_server.hpp"

#include "testing/tls_identity.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace goof_testing {
namespace {

// A socket bound to 127.0.0.1 on an ephemeral port; throws on failure (a test fault).
int bound_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::runtime_error("socket failed");
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
      return false;
    }
  }
  return true;
}

// Walks the head line by line and gives 0 when the header is absent, so a request without one is
// complete as soon as its head is.
std::size_t content_length(std::string_view head) {
  std::size_t at = 0;
  while (at < head.size()) {
    const std::size_t end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end - at);
    if (starts_with_no_case(line, "content-length:")) {
      // 15 is the length of "content-length:", and stoul skips the space after it:
      // "Content-Length: 12" gives 12.
      return std::stoul(std::string(line.substr(15)));
    }
    // On a last line without a break `at` becomes npos, which is past any size and ends the loop.
    at = end == std::string_view::npos ? end : end + 2;
  }
  return 0;
}

// Reads and writes a connection, through TLS when there is a session.
struct Io {
  int fd;
  SSL* ssl;

  long read(char* buf, std::size_t size) const {
    if (ssl != nullptr) {
      return SSL_read(ssl, buf, static_cast<int>(size));
    }
    return ::recv(fd, buf, size, 0);
  }
  // False once the client has gone away.
  bool write(std::string_view bytes) const {
    // A send may take only part of the bytes, so what is left is sent again until nothing remains.
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a send to a closed connection into an error result; a SIGPIPE would end
      // the whole test program.
      const long n = ssl != nullptr ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()))
                                    : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

} // namespace

// The server's own certificate, made in memory, so the only thing wrong with it is that no
// one vouches for it.
struct TestServer::Tls {
  SSL_CTX* ctx = nullptr;

  Tls() {
    const auto identity = testing_support::self_signed_identity("127.0.0.1");
    // The BIO reads straight from the identity's string without copying it, so `identity` must
    // outlive both BIOs.
    BIO* cert_pem = BIO_new_mem_buf(identity.certificate_pem.data(),
                                    static_cast<int>(identity.certificate_pem.size()));
    BIO* key_pem =
        BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_pem, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_pem, nullptr, nullptr, nullptr);
    ctx = SSL_CTX_new(TLS_server_method());
    const bool ok = cert != nullptr && key != nullptr && ctx != nullptr &&
                    SSL_CTX_use_certificate(ctx, cert) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx, key) == 1;
    // The context holds its own references to the certificate and key, so these are released
    // whether or not loading worked.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cert_pem);
    BIO_free(key_pem);
    if (!ok) {
      // A constructor that throws never gets its destructor run, so the context has to be freed
      // here.
      SSL_CTX_free(ctx);
      throw std::runtime_error("couldn't load the test certificate");
    }
  }
  ~Tls() { SSL_CTX_free(ctx); }
  Tls(const Tls&) = delete;
  Tls& operator=(const Tls&) = delete;
};

std::string Request::target() const {
  // For "GET /api/goof HTTP/1.1" the target starts at 4 and the next space is at 13, giving the
  // nine characters between.
  const std::size_t start = head.find(' ') + 1;
  return head.substr(start, head.find(' ', start) - start);
}

TestServer::TestServer(Handler handler, Transport transport) : m_handler(std::move(handler)) {
  if (transport == Transport::tls_self_signed) {
    // Made before the socket is opened, so a throw here leaves no descriptor behind.
    m_tls = std::make_unique<Tls>();
  }
  m_listener = bound_socket(m_port);
  if (::listen(m_listener, 64) != 0) {
    ::close(m_listener);
    throw std::runtime_error("listen failed");
  }
  // Started last: accept_loop uses the listener and the mutex at once.
  m_acceptor = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    for (const int fd : m_open_fds) {
      ::shutdown(fd, SHUT_RDWR); // wakes a thread blocked reading
    }
  }
  m_stopped.notify_all();
  ::shutdown(m_listener, SHUT_RDWR); // wakes accept()
  // After this join nothing adds to m_connections, so the loop below can walk it without the lock.
  // Holding the lock there would deadlock, since each connection takes it in order to finish.
  m_acceptor.join();
  for (std::thread& t : m_connections) {
    t.join();
  }
  ::close(m_listener);
}

void TestServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    const std::lock_guard lock(m_mutex);
    // The flag is read under the same lock that registers a connection. One accepted during
    // shutdown is therefore either in m_open_fds in time to be shut down, or closed here.
    if (m_stopping) {
      if (fd >= 0) {
        ::close(fd);
      }
      return;
    }
    if (fd < 0) {
      // These concern a single attempt, so accepting goes on; any other error ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      return;
    }
    // Threads whose connection is over are joined as new ones come, so a server that runs
    // for a whole test run holds only the threads of its open connections.
    std::erase_if(m_connections, [this](std::thread& t) {
      if (std::find(m_finished.begin(), m_finished.end(), t.get_id()) == m_finished.end()) {
        return false;
      }
      // Joining under the lock can't deadlock: a thread lists its id as its last step under the
      // lock and doesn't take it again.
      t.join();
      return true;
    });
    // A thread's id can be reused once it is joined, so an old entry could make a later, running
    // thread look finished.
    m_finished.clear();
    m_open_fds.push_back(fd);
    m_connections.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(int fd) {
  SSL* ssl = nullptr;
  // Each way out of serve calls this once. The descriptor leaves m_open_fds and is closed under
  // one lock, so the destructor can't shut down a number already reused for something else.
  const auto finish = [&] {
    SSL_free(ssl);
    const std::lock_guard lock(m_mutex);
    std::erase(m_open_fds, fd);
    ::close(fd);
    m_finished.push_back(std::this_thread::get_id());
  };
  if (m_tls) {
    ssl = SSL_new(m_tls->ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      ERR_clear_error();
      finish(); // the client turned the certificate down, or went away
      return;
    }
  }
  const Io io{fd, ssl};

  Request request;
  std::string data;
  std::array<char, 4096> buf{};
  std::size_t head_end = std::string::npos;
  // The length is looked up only once the head is complete. With a 50-byte head and
  // "Content-Length: 12", reading goes on until 62 bytes have arrived.
  while (head_end == std::string::npos ||
         data.size() < head_end + content_length(data.substr(0, head_end))) {
    const long n = io.read(buf.data(), buf.size());
    if (n <= 0) {
      finish(); // the client gave up before the request was complete
      return;
    }
    data.append(buf.data(), static_cast<std::size_t>(n));
    if (head_end == std::string::npos && data.find("\r\n\r\n") != std::string::npos) {
      head_end = data.find("\r\n\r\n") + 4;
    }
  }
  request.head = data.substr(0, head_end);
  request.body = data.substr(head_end);

  // Runs on the connection's thread without the lock, so a handler may be called by several
  // connections at once and must guard its own state.
  const Reply answer = m_handler(request);
  bool open = io.write(answer.bytes);
  switch (answer.then) {
  case Reply::Then::close:
    break;
  case Reply::Then::stall:
    // Whatever the client still sends is dropped; reading ends when it closes, or when the
    // destructor shuts the socket down.
    while (io.read(buf.data(), buf.size()) > 0) {
    }
    break;
  case Reply::Then::drip:
    // The lock is given up while writing so that the destructor can get in, and its notify cuts
    // the 100 ms wait short. The lock ends with the loop, before finish() takes the same mutex.
    for (std::unique_lock lock(m_mutex); open && !m_stopping;) {
      m_stopped.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      open = io.write("a");
      lock.lock();
    }
    break;
  }
  finish();
}

ClosedPort::ClosedPort() {
  // Keeping the descriptor open reserves the port, so the system doesn't hand it to another socket
  // that might listen on it.
  m_fd = bound_socket(m_port);
}

ClosedPort::~ClosedPort() {
  ::close(m_fd);
}

} // namespace goof_testing
