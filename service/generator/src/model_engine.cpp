#include "goofd/model_engine.hpp"

#include "data_file.hpp"
#include "goofd/line_check.hpp"
#include "model_protocol.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <openssl/ssl.h>
#include <type_traits>
#include <utility>

namespace goofd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The most a reply body may hold: a chat completion of one short line is a few hundred bytes.
constexpr std::uint64_t REPLY_LIMIT = std::uint64_t{64} * 1024;

bool is_ip_address(const std::string& host) {
  boost::system::error_code fault;
  static_cast<void>(asio::ip::make_address(host, fault));
  return !fault;
}

} // namespace

struct model_engine::shared {
  shared(asio::any_io_executor e, model_settings s, model_url u, grammar_engine& g)
      : executor(std::move(e)), settings(std::move(s)), url(std::move(u)), fallback(g) {}

  asio::any_io_executor executor;
  model_settings settings;
  model_url url;
  grammar_engine& fallback;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::array<std::atomic<std::uint64_t>, FALLBACK_REASONS> counts{};
};

namespace {

using plain_stream = beast::tcp_stream;
using tls_stream = beast::ssl_stream<beast::tcp_stream>;

// One request to the model and its answer, from the lookup to the handler. It keeps itself
// alive through the handlers it has outstanding; everything runs on one strand.
template <class Stream>
class exchange : public std::enable_shared_from_this<exchange<Stream>> {
public:
  static constexpr bool TLS = std::is_same_v<Stream, tls_stream>;

  exchange(std::shared_ptr<model_engine::shared> state, asio::strand<asio::any_io_executor> strand,
           goof_request request, std::uint64_t seed, model_engine::handler done)
      : m_state(std::move(state)), m_resolver(strand), m_timer(strand),
        m_stream(make_stream(strand, m_state->tls)), m_request(std::move(request)), m_seed(seed),
        m_done(std::move(done)) {}

  void start() {
    const model_settings& settings = m_state->settings;
    const model_url& url = m_state->url;
    m_http.method(http::verb::post);
    m_http.target(url.path);
    m_http.version(11);
    const bool default_port = url.port == (TLS ? 443 : 80);
    const std::string host =
        url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    m_http.set(http::field::host, default_port ? host : host + ":" + std::to_string(url.port));
    m_http.set(http::field::user_agent, "saydeck-goofd");
    m_http.set(http::field::content_type, "application/json");
    m_http.set(http::field::accept, "application/json");
    m_http.set(http::field::connection, "close");
    if (!settings.api_key.empty()) {
      m_http.set(http::field::authorization, "Bearer " + settings.api_key);
    }
    m_http.body() =
        detail::chat_request_body(settings, m_request, clamp_temperature(m_request.temperature));
    m_http.prepare_payload();
    m_parser.body_limit(REPLY_LIMIT);

    auto self = this->shared_from_this();
    m_timer.expires_after(settings.time_limit);
    m_timer.async_wait([self](boost::system::error_code fault) {
      if (!fault) {
        self->on_deadline();
      }
    });
    m_resolver.async_resolve(
        url.host, std::to_string(url.port),
        [self](boost::system::error_code fault, const tcp::resolver::results_type& found) {
          self->on_resolve(fault, found);
        });
  }

private:
  static Stream make_stream(asio::strand<asio::any_io_executor>& strand, asio::ssl::context& tls) {
    if constexpr (TLS) {
      return Stream(strand, tls);
    } else {
      static_cast<void>(tls);
      return Stream(strand);
    }
  }

  void on_deadline() {
    m_timed_out = true;
    m_resolver.cancel();
    beast::get_lowest_layer(m_stream).close();
  }

  void on_resolve(boost::system::error_code fault, const tcp::resolver::results_type& found) {
    if (fault) {
      return fall_back(fallback_reason::unreachable);
    }
    auto self = this->shared_from_this();
    beast::get_lowest_layer(m_stream).async_connect(
        found, [self](boost::system::error_code connect_fault, const tcp::endpoint&) {
          self->on_connect(connect_fault);
        });
  }

  void on_connect(boost::system::error_code fault) {
    if (fault) {
      return fall_back(fallback_reason::unreachable);
    }
    if constexpr (TLS) {
      const std::string& host = m_state->url.host;
      // SNI for names only; the certificate must name the host (or the address) either way.
      // (SSL_set_tlsext_host_name spelt out: the macro casts in C's way.)
      if (!is_ip_address(host) &&
          SSL_ctrl(m_stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                   TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())) != 1) {
        return fall_back(fallback_reason::unreachable);
      }
      m_stream.set_verify_mode(asio::ssl::verify_peer);
      m_stream.set_verify_callback(asio::ssl::host_name_verification(host));
      auto self = this->shared_from_this();
      m_stream.async_handshake(asio::ssl::stream_base::client,
                               [self](boost::system::error_code handshake_fault) {
                                 if (handshake_fault) {
                                   return self->fall_back(fallback_reason::unreachable);
                                 }
                                 self->send();
                               });
    } else {
      send();
    }
  }

  void send() {
    auto self = this->shared_from_this();
    http::async_write(m_stream, m_http, [self](boost::system::error_code fault, std::size_t) {
      if (fault) {
        return self->fall_back(fallback_reason::unreachable);
      }
      http::async_read_header(self->m_stream, self->m_buffer, self->m_parser,
                              [self](boost::system::error_code read_fault, std::size_t) {
                                self->on_header(read_fault);
                              });
    });
  }

  // The head first: Beast 1.74 loses the body limit's fault when it reads head and body of
  // a response in one go (async_read), but reports it when it reads the head alone.
  void on_header(boost::system::error_code fault) {
    if (fault) {
      // A reply larger than the limit is no chat completion.
      return fall_back(fault == http::error::body_limit ? fallback_reason::malformed
                                                        : fallback_reason::unreachable);
    }
    auto self = this->shared_from_this();
    http::async_read(
        m_stream, m_buffer, m_parser,
        [self](boost::system::error_code read_fault, std::size_t) { self->on_read(read_fault); });
  }

  void on_read(boost::system::error_code fault) {
    if (fault) {
      // A chunked reply meets the body limit only here.
      return fall_back(fault == http::error::body_limit ? fallback_reason::malformed
                                                        : fallback_reason::unreachable);
    }
    const auto& reply = m_parser.get();
    const unsigned status = reply.result_int();
    if (status < 200 || status > 299) {
      return fall_back(fallback_reason::status);
    }
    auto text = detail::read_chat_reply(reply.body());
    if (!text) {
      return fall_back(text.error());
    }
    const past_lines past(m_request.existing);
    auto line = detail::check_model_line(*text, m_state->fallback.blocked(), past);
    if (!line) {
      return fall_back(line.error());
    }
    finish(answer{std::move(*line), "model", std::nullopt});
  }

  // The grammar engine answers instead; the time limit running out is the reason whatever
  // operation it cut short.
  void fall_back(fallback_reason reason) {
    if (m_finished) {
      return;
    }
    if (m_timed_out) {
      reason = fallback_reason::timeout;
    }
    m_state->counts.at(static_cast<std::size_t>(reason)).fetch_add(1);
    auto line = m_state->fallback.line(m_request, m_seed);
    if (!line) {
      return finish(tl::unexpected(std::move(line.error())));
    }
    finish(answer{std::move(*line), m_state->fallback.name(), reason});
  }

  void finish(tl::expected<answer, refusal> result) {
    if (m_finished) {
      return;
    }
    m_finished = true;
    m_timer.cancel();
    boost::system::error_code ignored;
    beast::get_lowest_layer(m_stream).socket().close(ignored);
    m_done(std::move(result));
  }

  std::shared_ptr<model_engine::shared> m_state;
  tcp::resolver m_resolver;
  asio::steady_timer m_timer;
  Stream m_stream;
  goof_request m_request;
  std::uint64_t m_seed;
  model_engine::handler m_done;
  http::request<http::string_body> m_http;
  beast::flat_buffer m_buffer;
  http::response_parser<http::string_body> m_parser;
  bool m_timed_out = false;
  bool m_finished = false;
};

} // namespace

model_engine::model_engine(std::shared_ptr<shared> state) : m_state(std::move(state)) {}
model_engine::~model_engine() = default;

tl::expected<std::unique_ptr<model_engine>, std::string>
model_engine::create(asio::any_io_executor executor, model_settings settings,
                     grammar_engine& fallback) {
  auto url = parse_model_url(settings.base_url);
  if (!url) {
    return tl::unexpected(url.error());
  }
  if (settings.model.empty()) {
    return tl::unexpected(std::string("the model's name is empty"));
  }
  if (settings.time_limit <= std::chrono::milliseconds::zero()) {
    return tl::unexpected(std::string("the model's time limit is not above zero"));
  }
  auto state =
      std::make_shared<shared>(std::move(executor), std::move(settings), std::move(*url), fallback);
  boost::system::error_code fault;
  state->tls.set_default_verify_paths(fault);
  if (fault) {
    return tl::unexpected("the system's trusted certificates: " + fault.message());
  }
  if (const std::string& path = state->settings.ca_file; !path.empty()) {
    auto pem = detail::read_text(path);
    if (!pem) {
      return tl::unexpected(pem.error());
    }
    state->tls.add_certificate_authority(asio::buffer(*pem), fault);
    if (fault) {
      return tl::unexpected(path + ": no PEM certificate can be read from it");
    }
  }
  return std::unique_ptr<model_engine>(new model_engine(std::move(state)));
}

void model_engine::async_line(goof_request request, std::uint64_t seed, handler done) {
  if (m_state->fallback.blocked().holds(request.prompt)) {
    asio::post(m_state->executor,
               [done = std::move(done)] { done(tl::unexpected(unfriendly_prompt())); });
    return;
  }
  auto strand = asio::make_strand(m_state->executor);
  if (m_state->url.tls) {
    std::make_shared<exchange<tls_stream>>(m_state, strand, std::move(request), seed,
                                           std::move(done))
        ->start();
  } else {
    std::make_shared<exchange<plain_stream>>(m_state, strand, std::move(request), seed,
                                             std::move(done))
        ->start();
  }
}

std::uint64_t model_engine::fallbacks(fallback_reason reason) const {
  return m_state->counts.at(static_cast<std::size_t>(reason)).load();
}

std::uint64_t model_engine::fallbacks() const {
  std::uint64_t total = 0;
  for (const auto& count : m_state->counts) {
    total += count.load();
  }
  return total;
}

std::string model_engine::describe() const {
  return "model " + m_state->settings.model + " at " + m_state->settings.base_url;
}

} // namespace goofd
