#pragma once
// A TLS stream for the server's connections: OpenSSL reads and writes the socket itself,
// and Asio only waits until the socket is ready.
//
// Asio's own SSL stream keeps two 17 KiB buffers per connection, plus OpenSSL's BIO pair,
// for the connection's whole life: about 75 KiB for every idle keep-alive connection. Here
// OpenSSL works on the socket directly with SSL_MODE_RELEASE_BUFFERS, so an idle connection
// holds little more than its SSL object. It offers what the connections use of Beast's
// streams: async_handshake, async_read_some, async_write_some, and a deadline like
// beast::tcp_stream's (expires_after, cancel), after which operations fail with
// beast::error::timeout.

#include <algorithm>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <vector>

namespace goofd {

class tls_stream {
public:
  using executor_type = boost::asio::ip::tcp::socket::executor_type;

  tls_stream(boost::asio::ip::tcp::socket socket, std::shared_ptr<boost::asio::ssl::context> ctx)
      : m_state(std::make_shared<state>(std::move(socket), std::move(ctx))) {}
  tls_stream(const tls_stream&) = delete;
  tls_stream& operator=(const tls_stream&) = delete;
  ~tls_stream() {
    try {
      close();
    } catch (...) {
      // Cancelling the timer failed: the socket is closed all the same, and the timer ends
      // with the state once its wait completes.
    }
  }

  [[nodiscard]] executor_type get_executor() { return m_state->socket.get_executor(); }
  [[nodiscard]] boost::asio::ip::tcp::socket& socket() { return m_state->socket; }

  // Operations still pending, or begun, after `after` fail with beast::error::timeout, and
  // the socket is closed.
  void expires_after(std::chrono::steady_clock::duration after) {
    m_state->timer.expires_after(after);
    m_state->timer.async_wait([s = m_state](const boost::system::error_code& ec) {
      if (!ec) {
        s->timed_out = true;
        boost::system::error_code ignored;
        s->socket.close(ignored);
      }
    });
  }

  // Ends what is pending with operation_aborted.
  void cancel() {
    boost::system::error_code ignored;
    m_state->socket.cancel(ignored);
  }

  // Sends close_notify if it can without waiting, then closes the sending side.
  void shutdown_send() {
    ERR_clear_error();
    if (m_state->handshake_done) {
      (void)SSL_shutdown(m_state->ssl.get());
    }
    ERR_clear_error();
    boost::system::error_code ignored;
    m_state->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  }

  template <class Handler>
  auto async_handshake(Handler&& handler) {
    return boost::asio::async_compose<Handler, void(boost::system::error_code)>(
        op<handshake_step>(m_state, handshake_step{}), handler, m_state->socket);
  }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return boost::asio::async_compose<Handler, void(boost::system::error_code, std::size_t)>(
        op<read_step>(m_state, read_step{first<boost::asio::mutable_buffer>(buffers)}), handler,
        m_state->socket);
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return boost::asio::async_compose<Handler, void(boost::system::error_code, std::size_t)>(
        op<write_step>(m_state, write_step(buffers)), handler, m_state->socket);
  }

private:
  struct ssl_free {
    void operator()(SSL* s) const { SSL_free(s); }
  };

  struct state {
    state(boost::asio::ip::tcp::socket s, std::shared_ptr<boost::asio::ssl::context> c)
        : socket(std::move(s)), context(std::move(c)), ssl(SSL_new(context->native_handle())),
          timer(socket.get_executor()) {
      boost::system::error_code ignored;
      socket.non_blocking(true, ignored);
      if (ssl) {
        SSL_set_fd(ssl.get(), static_cast<int>(socket.native_handle()));
        SSL_set_accept_state(ssl.get());
      }
    }
    boost::asio::ip::tcp::socket socket;
    std::shared_ptr<boost::asio::ssl::context> context; // kept for the connection's life
    std::unique_ptr<SSL, ssl_free> ssl;
    boost::asio::steady_timer timer;
    bool timed_out = false;
    bool handshake_done = false;
  };

  // OpenSSL takes one buffer a call: the first that is not empty.
  template <class Buffer, class Buffers>
  static Buffer first(const Buffers& buffers) {
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != end; ++it) {
      if (Buffer b(*it); b.size() != 0) {
        return b;
      }
    }
    return Buffer{};
  }

  // One try of an OpenSSL call: > 0 done, <= 0 see SSL_get_error.
  struct handshake_step {
    static constexpr bool HAS_SIZE = false;
    int operator()(SSL* ssl) const { return SSL_do_handshake(ssl); }
  };
  struct read_step {
    static constexpr bool HAS_SIZE = true;
    boost::asio::mutable_buffer buffer;
    int operator()(SSL* ssl) const {
      return SSL_read(ssl, buffer.data(),
                      static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)));
    }
  };
  // A reply's head and body come as separate buffers; one record for both saves a record's
  // overhead and a packet, so up to one record's worth is gathered first.
  struct write_step {
    static constexpr bool HAS_SIZE = true;
    static constexpr std::size_t RECORD = std::size_t{16} * 1024;
    std::vector<char> gathered; // moves with the operation; its bytes stay where they are
    boost::asio::const_buffer buffer;

    template <class Buffers>
    explicit write_step(const Buffers& buffers) {
      const auto end = boost::asio::buffer_sequence_end(buffers);
      for (auto it = boost::asio::buffer_sequence_begin(buffers); it != end; ++it) {
        const boost::asio::const_buffer b(*it);
        if (b.size() == 0) {
          continue;
        }
        if (buffer.size() == 0 && gathered.empty()) {
          buffer = b; // the first one: used in place unless more follow
          continue;
        }
        if (gathered.empty()) {
          if (buffer.size() >= RECORD) {
            break;
          }
          const auto* start = static_cast<const char*>(buffer.data());
          gathered.assign(start, start + buffer.size());
        }
        const std::size_t room = RECORD - std::min(RECORD, gathered.size());
        const auto* bytes = static_cast<const char*>(b.data());
        gathered.insert(gathered.end(), bytes, bytes + std::min(room, b.size()));
        if (gathered.size() >= RECORD) {
          break;
        }
      }
      if (!gathered.empty()) {
        buffer = boost::asio::buffer(gathered);
      }
    }
    int operator()(SSL* ssl) const {
      return SSL_write(ssl, buffer.data(),
                       static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)));
    }
  };

  // Tries the step; waits for the socket when OpenSSL wants it; completes once, never from
  // inside the call that started it.
  template <class Step>
  struct op {
    op(std::shared_ptr<state> st, Step sp) : s(std::move(st)), step(std::move(sp)) {}
    std::shared_ptr<state> s;
    Step step;
    bool started = false;
    bool finished = false;
    boost::system::error_code result;
    std::size_t transferred = 0;

    template <class Self>
    void operator()(Self& self, boost::system::error_code waited = {}) {
      const bool first_call = !started;
      started = true;
      if (!finished) {
        if (waited) {
          finish(s->timed_out ? boost::system::error_code(boost::beast::error::timeout) : waited);
        } else {
          attempt(self);
          if (!finished) {
            return; // waiting for the socket
          }
        }
      }
      if (first_call) {
        boost::asio::post(s->socket.get_executor(), std::move(self));
        return;
      }
      if constexpr (Step::HAS_SIZE) {
        self.complete(result, transferred);
      } else {
        self.complete(result);
      }
    }

    void finish(boost::system::error_code ec, std::size_t n = 0) {
      finished = true;
      result = ec;
      transferred = n;
    }

    template <class Self>
    void attempt(Self& self) {
      if (s->timed_out) {
        return finish(boost::beast::error::timeout);
      }
      if (!s->ssl) {
        return finish(boost::asio::error::no_memory);
      }
      if constexpr (Step::HAS_SIZE) {
        if (step.buffer.size() == 0) {
          return finish({}, 0);
        }
      }
      ERR_clear_error();
      errno = 0;
      const int r = step(s->ssl.get());
      if (r > 0) {
        if constexpr (!Step::HAS_SIZE) {
          s->handshake_done = true;
        }
        return finish({}, static_cast<std::size_t>(r));
      }
      const int error = SSL_get_error(s->ssl.get(), r);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        s->socket.async_wait(error == SSL_ERROR_WANT_READ ? boost::asio::socket_base::wait_read
                                                          : boost::asio::socket_base::wait_write,
                             std::move(self));
        return;
      }
      if (error == SSL_ERROR_ZERO_RETURN ||
          (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0)) {
        return finish(boost::asio::error::eof);
      }
      if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        return finish(boost::system::error_code(errno, boost::system::system_category()));
      }
      const unsigned long code = ERR_get_error();
      ERR_clear_error();
      finish(boost::system::error_code(static_cast<int>(code),
                                       boost::asio::error::get_ssl_category()));
    }
  };

  void close() {
    boost::system::error_code ignored;
    m_state->socket.close(ignored);
    m_state->timer.cancel();
  }

  std::shared_ptr<state> m_state;
};

} // namespace goofd
