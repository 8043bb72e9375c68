/*
 * Makes a P-256 key and a certificate signed with that same key, and returns both as PEM text. The
 * certificate's fields and extension are filled in first and signed last, because the signature
 * covers them. OpenSSL objects are held by owning pointers, so a throw part way frees them.
 */
#include "testing/tls_identity.hpp"

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace testing_support {
namespace {

// One deleter with an overload per OpenSSL type, so `owned` works for each of them.
struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* cert) const { X509_free(cert); }
  void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};
template <class T>
using owned = std::unique_ptr<T, Free>;

template <class Write>
std::string pem(Write write) {
  const owned<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) {
    throw std::runtime_error("couldn't write the test identity as PEM");
  }
  char* data = nullptr;
  // The buffer still belongs to the BIO; the returned string copies it before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<std::size_t>(size)};
}

} // namespace

TlsIdentity self_signed_identity(std::string_view common_name) {
  const owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  const owned<X509> cert(X509_new());
  if (!key || !cert) {
    throw std::runtime_error("couldn't make the test identity");
  }
  const std::string name_text(common_name);
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting a minute in the past keeps the certificate valid for a clock that runs slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name_text.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX v3{};
  X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Clients match an IP address against the subject alternative name, so the common name alone
  // wouldn't do for 127.0.0.1.
  const owned<X509_EXTENSION> san(
      X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1"));
  if (!san || X509_add_ext(cert.get(), san.get(), -1) != 1 ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("couldn't sign the test identity");
  }
  return {
      pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); }),
      pem([&](BIO* bio) {
        // No cipher and no passphrase: the key is written unencrypted, so a server can load it
        // without a prompt.
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
      }),
  };
}

} // namespace testing_support
