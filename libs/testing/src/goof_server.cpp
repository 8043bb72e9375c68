/*
 * Turns the ports file of the running scenario server into base URLs, and builds the paths and raw
 * replies that tell the server how to behave. The ports are read once per process, on the first
 * goof_server() call, so the environment variable has to be set before that. The rest are helpers
 * without shared state, apart from set_env() and unset_env(), which change the environment of the
 * whole process.
 */
#include "testing/goof_server.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testing_support {
namespace {

constexpr const char* PORTS_VARIABLE = "SAYDECK_GOOF_SERVER_PORTS";

// The file holds pairs of a name and a port, such as "http 5001". Reading stops at the end or at
// the first pair that doesn't parse, and a name other than http or https sets closed_port.
GoofServer read_ports() {
  const char* file = std::getenv(PORTS_VARIABLE);
  if (file == nullptr || *file == '\0') {
    throw std::runtime_error(std::string(PORTS_VARIABLE) +
                             " is not set: run these tests through ctest, which starts the goof "
                             "test server (the goof_server fixture) and sets it");
  }
  std::ifstream in(file);
  GoofServer server;
  std::string name;
  int port = 0;
  while (in >> name >> port) {
    (name == "http"    ? server.http_port
     : name == "https" ? server.https_port
                       : server.closed_port) = port;
  }
  // A port still at 0 was never read. A file that can't be opened ends here too, because the loop
  // above then runs zero times.
  if (server.http_port == 0 || server.https_port == 0 || server.closed_port == 0) {
    throw std::runtime_error(std::string("the goof test server is not running: no ports in ") +
                             file + " (its fixture test goof_server_start says why)");
  }
  return server;
}

std::string url(int port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

} // namespace

std::string GoofServer::http(std::string_view path) const {
  return url(http_port, path);
}

std::string GoofServer::https(std::string_view path) const {
  return "https" + url(https_port, path).substr(4);
}

std::string GoofServer::refused() const {
  return url(closed_port, {});
}

const GoofServer& goof_server() {
  // If read_ports() throws, the static stays uninitialised and the next call tries again, so each
  // test that needs the server fails with the same explanation.
  static const GoofServer server = read_ports();
  return server;
}

std::string scenario(std::string_view name, std::string_view bytes) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  // A path segment can't be empty: the client would take "/raw/" for "/raw".
  std::string path = "/" + std::string(name) + (bytes.empty() ? "/-" : "/");
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xe9 would be negative and index outside DIGITS; as
    // unsigned it gives 14 and 9, written "e9".
    const auto byte = static_cast<unsigned char>(c);
    path += DIGITS[byte / 16];
    path += DIGITS[byte % 16];
  }
  return path;
}

std::string http_reply(std::string_view status, std::string_view body,
                       std::string_view extra_headers) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  // Each extra line must bring its own "\r\n", since the next append is the blank line that ends
  // the headers.
  out += extra_headers;
  out += "\r\n";
  out += body;
  return out;
}

bool under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and Windows' own does not.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, ""); // an empty value removes the variable
#else
  ::unsetenv(name);
#endif
}

std::string body_digest(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // FNV-1a mixes the byte in before it multiplies, and the product wraps modulo 2^64. Empty
    // input leaves the starting value, "cbf29ce484222325".
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  // Sixteen hex digits and the terminating null.
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(bytes.size()) + " bytes, fnv1a64 " + hex.data();
}

} // namespace testing_support
