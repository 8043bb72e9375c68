// The joke-line tests' scenario server: a host program that CTest starts once for all of
// them, so that the same servers serve the Linux tests and the Windows tests under Wine
// (which reaches the host's 127.0.0.1 but can't run this server inside its processes).
//
//   goof_test_server --ports FILE [--lifetime SECONDS]
//
// It listens on 127.0.0.1 with plain HTTP and with TLS (a self-signed certificate), holds a
// port that refuses connections, writes "http PORT", "https PORT" and "closed PORT" lines to
// FILE once all are ready, and runs until SIGTERM or SIGINT, or until the lifetime (default
// half an hour) ends should nobody stop it.
//
// Each request picks its scenario by the first segments of its path, so a test chooses the
// server's behaviour through the base URL it hands the client (which appends "/api/goof"):
//   /echo/...              200, {"line": the request as received, head and body}
//   /digest/...            200, {"line": the request's head, then its body's digest}
//   /raw/HEX/...           writes the bytes HEX spells ("-" for none), then closes
//   /stall/HEX/...         writes them, then stays silent until the client goes away
//   /drip/HEX/...          writes them, then one byte every 100 ms
//   /redirect/N/REST       307 to /redirect/N-1/REST; at 0 it serves /REST
//   /gather/N/KEY/...      holds requests until N with this KEY have come (at most 3 s),
//                          then echoes each; 503 to those that waited in vain
//   /sized/N/...           200, {"line":"xx..."}: a whole reply whose body is N bytes
// A proxy's absolute-form target ("http://host/echo/...") picks by its path too.

#include "bindcore/json.hpp"
#include "bindcore/utf8.hpp"
#include "test_server.hpp"
#include "testing/goof_server.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>

namespace {

using goof_testing::Reply;
using goof_testing::Request;
namespace json = bindcore::json;
using testing_support::http_reply;

std::string line_reply(std::string_view status, std::string_view member, std::string_view text) {
  return http_reply(
      status,
      json::write(json::Value::object(
          {{std::string(member), json::Value::string(bindcore::utf8::to_valid_lossy(text)), {}}})));
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex == "-") {
    return std::string();
  }
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  if (hex.size() % 2 != 0) {
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// Splits off the first segment of a path "/a/b/c": "a", leaving "/b/c".
std::string_view first_segment(std::string_view& path) {
  path.remove_prefix(path.starts_with('/') ? 1 : 0);
  const std::size_t end = path.find('/');
  const std::string_view segment = path.substr(0, end);
  path.remove_prefix(end == std::string_view::npos ? path.size() : end);
  return segment;
}

class Scenarios {
public:
  Reply serve(const Request& request) {
    const std::string target = request.target();
    std::string_view path = target;
    if (const std::size_t scheme = path.find("://"); scheme != std::string_view::npos) {
      path.remove_prefix(scheme + 3);
      path.remove_prefix(std::min(path.find('/'), path.size()));
    }
    return route(path, request);
  }

private:
  Reply route(std::string_view path, const Request& request) {
    const std::string_view name = first_segment(path);
    if (name == "echo") {
      return Reply{line_reply("200 OK", "line", request.head + request.body)};
    }
    if (name == "digest") {
      return Reply{
          line_reply("200 OK", "line", request.head + testing_support::body_digest(request.body))};
    }
    for (const auto& [prefix, then] :
         {std::pair{"raw", Reply::Then::close}, std::pair{"stall", Reply::Then::stall},
          std::pair{"drip", Reply::Then::drip}}) {
      if (name == prefix) {
        if (auto bytes = from_hex(first_segment(path))) {
          return Reply{std::move(*bytes), then};
        }
      }
    }
    if (name == "redirect") {
      const int hops = std::atoi(std::string(first_segment(path)).c_str());
      if (hops <= 0) {
        return route(path, request);
      }
      return Reply{http_reply("307 Temporary Redirect", "",
                              "Location: /redirect/" + std::to_string(hops - 1) +
                                  std::string(path) + "\r\n")};
    }
    if (name == "sized") {
      // {"line":""} is 11 bytes; the rest is the line.
      const long size = std::atol(std::string(first_segment(path)).c_str());
      const std::size_t line = static_cast<std::size_t>(std::max(size, 11L) - 11);
      return Reply{http_reply("200 OK", "{\"line\":\"" + std::string(line, 'x') + "\"}")};
    }
    if (name == "gather") {
      const int count = std::atoi(std::string(first_segment(path)).c_str());
      return gather(std::string(first_segment(path)), count, request);
    }
    return Reply{line_reply("404 Not Found", "error", "no such scenario: " + request.target())};
  }

  Reply gather(const std::string& key, int count, const Request& request) {
    std::unique_lock lock(m_mutex);
    const int arrived = ++m_arrivals[key];
    m_arrived.notify_all();
    if (!m_arrived.wait_for(lock, std::chrono::seconds(3),
                            [&] { return m_arrivals[key] >= count; })) {
      return Reply{line_reply("503 Service Unavailable", "error",
                              "not all at once: " + std::to_string(arrived))};
    }
    return Reply{line_reply("200 OK", "line", request.head + request.body)};
  }

  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::map<std::string, int> m_arrivals;
};

int usage() {
  std::cerr << "usage: goof_test_server --ports FILE [--lifetime SECONDS]\n";
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  std::string ports_file;
  long lifetime = 1800;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--ports") {
      ports_file = argv[i + 1];
    } else if (flag == "--lifetime") {
      lifetime = std::atol(argv[i + 1]);
    } else {
      return usage();
    }
  }
  if (ports_file.empty() || argc % 2 == 0 || lifetime <= 0) {
    return usage();
  }

  // Every thread started from here on leaves the stop signals to the main thread's wait, and
  // a client that goes away mid-write is an error return, not a signal.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  Scenarios scenarios;
  const auto handler = [&scenarios](const Request& r) {
    return scenarios.serve(r);
  };
  const goof_testing::TestServer plain(handler);
  const goof_testing::TestServer tls(handler, goof_testing::TestServer::Transport::tls_self_signed);
  const goof_testing::ClosedPort closed;

  // Written aside and renamed, so a reader never sees half of it.
  const std::string partial = ports_file + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << "http " << plain.port() << "\nhttps " << tls.port() << "\nclosed " << closed.port()
        << "\n";
    if (!out.flush()) {
      std::cerr << "couldn't write " << partial << "\n";
      return 1;
    }
  }
  if (std::rename(partial.c_str(), ports_file.c_str()) != 0) {
    std::cerr << "couldn't rename " << partial << "\n";
    return 1;
  }

  const timespec wait{lifetime, 0};
  sigtimedwait(&stop, nullptr, &wait);
  std::remove(ports_file.c_str());
  return 0;
}
