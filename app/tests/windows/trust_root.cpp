// Puts a certificate authority into the machine's root store, for the tests that reach a TLS
// server of their own with the app's WinHTTP client: WinHTTP trusts what Windows trusts. Only
// for a throwaway Wine prefix: nothing takes the authority out again (Wine's root store
// keeps what it was given even through CertDeleteCertificateFromStore), and the prefix goes
// after the run.
//
//   trust_root.exe FILE      // FILE: the authority's certificate, DER
//
// Exits 0 when done, 1 with the reason on standard error otherwise.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: trust_root.exe CERTIFICATE.der\n", stderr);
    return 1;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<unsigned char> der((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
  if (der.empty()) {
    std::fprintf(stderr, "trust_root: cannot read %s\n", argv[1]);
    return 1;
  }
  // The machine's store: the user's root store asks the user before it takes an authority.
  HCERTSTORE store =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) {
    std::fprintf(stderr, "trust_root: cannot open the root store (%lu)\n", ::GetLastError());
    return 1;
  }
  const BOOL added = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD error = ::GetLastError();
  ::CertCloseStore(store, 0);
  if (added == FALSE) {
    std::fprintf(stderr, "trust_root: cannot add the certificate (%lu)\n", error);
    return 1;
  }
  return 0;
}
