#include "tls.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <optional>

namespace goofd {
namespace {

namespace ssl = boost::asio::ssl;

std::string openssl_reason(const boost::system::error_code& ec) {
  const char* reason = ERR_reason_error_string(static_cast<unsigned long>(ec.value()));
  return reason != nullptr ? reason : ec.message();
}

// An unreadable file is told by the system's words, which say more than OpenSSL's.
std::optional<std::string> unreadable(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) {
    return std::string(std::strerror(errno));
  }
  std::fclose(f);
  return std::nullopt;
}

// Whether the file holds a key OpenSSL can read without asking for a passphrase: a service
// has nobody to ask, and OpenSSL would otherwise prompt on the terminal.
bool readable_key(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) {
    return false;
  }
  EVP_PKEY* pkey = PEM_read_PrivateKey(
      f, nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
  std::fclose(f);
  ERR_clear_error();
  EVP_PKEY_free(pkey);
  return pkey != nullptr;
}

tl::expected<std::shared_ptr<ssl::context>, std::string> make_context(const std::string& cert,
                                                                      const std::string& key) {
  for (const auto& [flag, file] : {std::pair{"--cert", &cert}, std::pair{"--key", &key}}) {
    if (auto why = unreadable(*file)) {
      return tl::unexpected(std::string(flag) + " " + *file + ": " + *why);
    }
  }
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                       ssl::context::single_dh_use);
  // An idle connection then holds no read and write buffers: a thousand of them stay small.
  SSL_CTX_set_mode(context->native_handle(), SSL_MODE_RELEASE_BUFFERS |
                                                 SSL_MODE_ENABLE_PARTIAL_WRITE |
                                                 SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The app opens a new connection with a full handshake for every line and never resumes
  // a session, so neither a session cache nor tickets would ever be used: each would only
  // cost memory or a ticket's encryption per connection.
  SSL_CTX_set_session_cache_mode(context->native_handle(), SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(context->native_handle(), 0);
  SSL_CTX_set_options(context->native_handle(), SSL_OP_NO_TICKET);
  boost::system::error_code ec;
  context->use_certificate_chain_file(cert, ec);
  if (ec) {
    return tl::unexpected("--cert " + cert + ": not a PEM certificate (" + openssl_reason(ec) +
                          ")");
  }
  if (!readable_key(key)) {
    return tl::unexpected("--key " + key + ": not a PEM private key without a passphrase");
  }
  context->use_private_key_file(key, ssl::context::pem, ec);
  if (ec || SSL_CTX_check_private_key(context->native_handle()) != 1) {
    ERR_clear_error();
    return tl::unexpected("--key " + key + ": does not belong to the certificate in " + cert);
  }
  return context;
}

} // namespace

tls_certificate::tls_certificate(std::string cert_file, std::string key_file,
                                 std::shared_ptr<ssl::context> context)
    : m_cert_file(std::move(cert_file)), m_key_file(std::move(key_file)),
      m_context(std::move(context)) {}

tl::expected<std::unique_ptr<tls_certificate>, std::string>
tls_certificate::load(std::string cert_file, std::string key_file) {
  auto context = make_context(cert_file, key_file);
  if (!context) {
    return tl::unexpected(context.error());
  }
  return std::unique_ptr<tls_certificate>(
      new tls_certificate(std::move(cert_file), std::move(key_file), std::move(*context)));
}

tl::expected<void, std::string> tls_certificate::reload() {
  auto context = make_context(m_cert_file, m_key_file);
  if (!context) {
    return tl::unexpected(context.error());
  }
  const std::lock_guard lock(m_mutex);
  m_context = std::move(*context);
  return {};
}

std::shared_ptr<ssl::context> tls_certificate::current() const {
  const std::lock_guard lock(m_mutex);
  return m_context;
}

} // namespace goofd
