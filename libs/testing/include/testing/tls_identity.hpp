#pragma once

// A throwaway TLS identity for the tests' own servers: a fresh P-256 key and a self-signed
// certificate for IP 127.0.0.1, valid for an hour, made in memory (OpenSSL; Linux tests only).
// No one vouches for it unless a test trusts the certificate itself.
//
//   const auto identity = testing_support::self_signed_identity("model stand-in");
//   // identity.certificate_pem and identity.key_pem, PEM text

#include <string>
#include <string_view>

namespace testing_support {

struct TlsIdentity {
  std::string certificate_pem;
  std::string key_pem;
};

// `common_name` names the certificate's subject (and issuer). Throws std::runtime_error when
// OpenSSL cannot make it.
[[nodiscard]] TlsIdentity self_signed_identity(std::string_view common_name);

} // namespace testing_support
