#pragma once

// The joke-line tests' scenario server (libs/appcore/tests/goof_test_server.cpp), as the tests
// of every platform find it: CTest starts it on the host before the tests that need it and
// names its ports file in SAYDECK_GOOF_SERVER_PORTS. A test picks the server's behaviour by
// the base URL it hands the client:
//
//   const auto& server = testing_support::goof_server();
//   fetch_line(server.http("/echo"), ...);            // the line is the request as received
//   fetch_line(server.http(scenario("raw", bytes)), ...); // the reply is exactly `bytes`

#include <string>
#include <string_view>

namespace testing_support {

struct GoofServer {
  int http_port = 0;
  int https_port = 0;  // TLS with a self-signed certificate
  int closed_port = 0; // refuses connections

  // "http://127.0.0.1:PORT" followed by `path`; https() likewise on the TLS port.
  [[nodiscard]] std::string http(std::string_view path = {}) const;
  [[nodiscard]] std::string https(std::string_view path = {}) const;
  // "http://127.0.0.1:PORT" of the port that refuses connections.
  [[nodiscard]] std::string refused() const;
};

// The running server. Throws std::runtime_error, which fails the test with a text that says
// how to start the server, when there is none.
[[nodiscard]] const GoofServer& goof_server();

// "/{name}/{hex of bytes}" ("-" for none): the path of the raw, stall and drip scenarios, which
// write exactly `bytes` first.
[[nodiscard]] std::string scenario(std::string_view name, std::string_view bytes);

// A whole HTTP/1.1 reply with a Content-Length that closes the connection; `status` is
// e.g. "200 OK", `extra_headers` whole lines such as "Location: /x\r\n".
[[nodiscard]] std::string http_reply(std::string_view status, std::string_view body,
                                     std::string_view extra_headers = {});

// A short stand-in for a request body too large to send back whole within the client's
// reply limit: its size and FNV-1a hash, "N bytes, fnv1a64 0123456789abcdef".
[[nodiscard]] std::string body_digest(std::string_view bytes);

// Whether this process runs under Wine, whose WinHTTP parts from Windows' in a few places
// that a test has to name.
[[nodiscard]] bool under_wine();

// Sets or removes an environment variable of this process, as the C library and the
// operating system see it.
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

} // namespace testing_support
