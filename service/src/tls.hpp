#pragma once
// The HTTPS listener's certificate, which SIGHUP reads again so a renewal needs no restart.
// Each connection keeps the context it started with; new handshakes take the newest one.

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <tl/expected.hpp>

namespace goofd {

class tls_certificate {
public:
  // Reads both files; a fault is one line naming the flag, the file and what is wrong.
  [[nodiscard]] static tl::expected<std::unique_ptr<tls_certificate>, std::string>
  load(std::string cert_file, std::string key_file);

  // Reads the files again. On a fault the previous certificate stays in use.
  [[nodiscard]] tl::expected<void, std::string> reload();

  [[nodiscard]] std::shared_ptr<boost::asio::ssl::context> current() const;

private:
  tls_certificate(std::string cert_file, std::string key_file,
                  std::shared_ptr<boost::asio::ssl::context> context);

  std::string m_cert_file;
  std::string m_key_file;
  mutable std::mutex m_mutex;
  std::shared_ptr<boost::asio::ssl::context> m_context;
};

} // namespace goofd
