// The joke-line client against the scenario server on 127.0.0.1, the same on every platform:
// what goes out, how replies, redirects, broken connections and the time limit end a call.

#include "appcore/goof.hpp"
#include "bindcore/json.hpp"
#include "testing/goof_server.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using appcore::fetch_line;
using appcore::GoofError;
using testing_support::goof_server;
using testing_support::http_reply;
using testing_support::scenario;
namespace json = bindcore::json;

// The limit for calls that are expected to end at once; a hang fails the test instead of
// blocking it for the default 75 seconds.
constexpr std::chrono::milliseconds QUICK{5'000};

const std::string UNREACHABLE = "unreachable: couldn't reach the goof server: ";

// The outcome of a transport failure at `stage` naming `url`.
std::string failed(std::string_view stage, std::string_view url) {
  std::string text = UNREACHABLE;
  text.append(stage).append(" for url (").append(url).append(")");
  return text;
}

// A call's outcome as one comparable text: "line: ...", or the error's kind and the text
// the page would show.
std::string outcome(const tl::expected<std::string, GoofError>& result) {
  if (result) {
    return "line: " + *result;
  }
  return (result.error().kind == GoofError::Kind::Server ? "server: " : "unreachable: ") +
         result.error().display();
}

std::string fetch(const std::string& base, std::chrono::milliseconds limit = QUICK) {
  return outcome(fetch_line(base, "prompt", {}, 1.0F, limit));
}

const std::string PROMPT_BODY = appcore::goof_request_body("prompt", {}, 1.0F);

// A request as the echo scenario returns it.
struct Seen {
  std::vector<std::string> head; // the request line, then each header line, sorted
  std::string body;
};

Seen seen(const std::string& request) {
  Seen out;
  const std::size_t end = std::min(request.find("\r\n\r\n"), request.size());
  for (std::size_t at = 0; at < end;) {
    const std::size_t line_end = std::min(request.find("\r\n", at), end);
    out.head.push_back(request.substr(at, line_end - at));
    at = line_end + 2;
  }
  std::sort(out.head.begin() + (out.head.empty() ? 0 : 1), out.head.end());
  out.body = end < request.size() ? request.substr(end + 4) : "";
  return out;
}

// Every test here talks to 127.0.0.1 only: a proxy set for the machine must not get a say.
class Goof : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      testing_support::unset_env(name);
    }
  }
};

TEST_F(Goof, SendsOnePostWithOnlyItsOwnHeadersAndTheBody) {
  const auto& server = goof_server();
  struct Case {
    std::string base_suffix;
    std::string prompt;
    std::vector<std::string> existing;
    float temperature;
    std::string body;
  };
  // A body this large would make libcurl ask for "100-continue" first unless told not to.
  const std::string long_line(1'200'000, 'a');
  const Case cases[] = {
      {"",
       "  clutch round ",
       {},
       0.7F,
       R"({"existing":[],"prompt":"  clutch round ","temperature":0.699999988079071})"},
      {"///",
       "ace",
       {"gg wp", long_line},
       2.0F,
       R"({"existing":["gg wp",")" + long_line + R"("],"prompt":"ace","temperature":2.0})"},
  };
  // The large body comes back as its digest: a whole echo would pass the client's reply limit.
  for (const Case& c : cases) {
    auto line = fetch_line(server.http("/digest") + c.base_suffix, c.prompt, c.existing,
                           c.temperature, QUICK);
    ASSERT_TRUE(line) << line.error().display();
    const Seen request = seen(*line);
    const std::vector<std::string> expected = {
        "POST /digest/api/goof HTTP/1.1",
        "Accept: */*",
        "Content-Length: " + std::to_string(c.body.size()),
        "Content-Type: application/json",
        "Host: 127.0.0.1:" + std::to_string(server.http_port),
    };
    EXPECT_EQ(request.head, expected) << c.base_suffix;
    EXPECT_EQ(request.body, testing_support::body_digest(c.body));
  }
}

TEST_F(Goof, ReadsTheReplyByItsStatus) {
  struct Case {
    std::string status;
    std::string body;
    std::string outcome;
  };
  const std::string wild = "say \"gg\"; \x07 " + std::string(130, 'w');
  const Case cases[] = {
      // Success: the line exactly, whatever else the object holds or the line contains.
      {"200 OK", R"({"mood":"smug","line":"gg, go next","n":[1,{}]})", "line: gg, go next"},
      {"200 OK", R"({"line":""})", "line: "},
      {"201 Created", R"({"line":"made"})", "line: made"},
      {"200 OK", json::write(json::Value::object({{"line", json::Value::string(wild), {}}})),
       "line: " + wild},
      {"200 OK", "{\"line\":\"a\xFF\xC3(b\"}", "line: a\xEF\xBF\xBD\xEF\xBF\xBD(b"},
      // A success status with no usable line is no answer at all.
      {"200 OK", "{}", UNREACHABLE + "missing field `line` at line 1 column 2"},
      {"200 OK", R"({"error":"nope"})", UNREACHABLE + "missing field `line` at line 1 column 16"},
      {"200 OK", R"({"line":"a","line":"b"})",
       UNREACHABLE + "duplicate field `line` at line 1 column 18"},
      {"200 OK", R"({"line":null})",
       UNREACHABLE + "invalid type: null, expected a string at line 1 column 12"},
      {"200 OK", "<html>hi</html>", UNREACHABLE + "expected value at line 1 column 1"},
      {"200 OK", "", UNREACHABLE + "EOF while parsing a value at line 1 column 0"},
      // Any other status: the service's own message, else the registered phrase of the code
      // (never the phrase the server wrote).
      {"404 Not Found", R"({"error":"no such joke","code":7})", "server: no such joke"},
      {"429 Too Many Requests", R"({"error":""})", "server: "},
      {"302 Found", R"({"error":"moved, no Location"})", "server: moved, no Location"},
      {"500 Oops", "<html><body>Internal Server Error</body></html>",
       "server: server error (500 Internal Server Error)"},
      {"503 Busy", R"({"error":5})", "server: server error (503 Service Unavailable)"},
      {"400 Bad Request", R"({"line":"wrong form"})", "server: server error (400 Bad Request)"},
      {"599 Whatever", "", "server: server error (599 <unknown status code>)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch(goof_server().http(scenario("raw", http_reply(c.status, c.body)))), c.outcome)
        << c.status << " " << c.body;
  }
}

// A reply's size is the server's to choose, never how much memory a call takes: past 64 KiB
// the call ends, early, with a text that says why.
TEST_F(Goof, RepliesAreTakenUpTo64KiB) {
  const std::size_t limit = std::size_t{64} * 1024;
  const std::string too_large = UNREACHABLE + "the reply is larger than 64 KiB";
  struct Case {
    std::size_t body_size;
    std::string outcome;
  };
  const Case cases[] = {
      {limit, "line: " + std::string(limit - 11, 'x')},
      {limit + 1, too_large},
      {std::size_t{8} * 1024 * 1024, too_large},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch(goof_server().http("/sized/" + std::to_string(c.body_size))), c.outcome)
        << c.body_size;
  }
}

TEST_F(Goof, FollowsTenRedirectsInARowButNotEleven) {
  const auto& server = goof_server();
  auto line = fetch_line(server.http("/redirect/10/echo"), "prompt", {}, 1.0F, QUICK);
  ASSERT_TRUE(line) << line.error().display();
  // 307 keeps the method and the body.
  const Seen last = seen(*line);
  EXPECT_EQ(last.head.at(0), "POST /redirect/0/echo/api/goof HTTP/1.1");
  EXPECT_EQ(last.body, PROMPT_BODY);

  EXPECT_EQ(fetch(server.http("/redirect/11/echo")),
            failed("error following redirect", server.http("/redirect/1/echo/api/goof")));
}

TEST_F(Goof, FollowsALocationOfEveryFormAsBrowsersDo) {
  const auto& server = goof_server();
  const std::string origin = server.http();
  struct Case {
    std::string status;
    std::string location;
    std::string request_line; // as the echo saw it
    bool keeps_body;
  };
  // The requests start at /raw/HEX/api/goof, so a relative Location climbs three levels.
  const Case cases[] = {
      {"307 Temporary Redirect", "/echo/abs", "POST /echo/abs HTTP/1.1", true},
      {"308 Permanent Redirect", origin + "/echo/full?q=1#part", "POST /echo/full?q=1 HTTP/1.1",
       true},
      {"307 Temporary Redirect", "//" + origin.substr(7) + "/echo/net", "POST /echo/net HTTP/1.1",
       true},
      {"307 Temporary Redirect", "../../../echo/a/./b/../c", "POST /echo/a/c HTTP/1.1", true},
      // 301, 302 and 303 turn a POST into a GET without a body.
      {"301 Moved Permanently", "/echo/301", "GET /echo/301 HTTP/1.1", false},
      {"302 Found", "/echo/302", "GET /echo/302 HTTP/1.1", false},
      {"303 See Other", "/echo/303", "GET /echo/303 HTTP/1.1", false},
  };
  for (const Case& c : cases) {
    const std::string base =
        server.http(scenario("raw", http_reply(c.status, "", "Location: " + c.location + "\r\n")));
    auto line = fetch_line(base, "prompt", {}, 1.0F, QUICK);
    ASSERT_TRUE(line) << c.location << ": " << line.error().display();
    const Seen request = seen(*line);
    EXPECT_EQ(request.head.at(0), c.request_line) << c.location;
    EXPECT_EQ(request.body, c.keeps_body ? PROMPT_BODY : "") << c.location;
  }
}

TEST_F(Goof, TransportFailuresNameTheStageAndTheUrl) {
  const auto& server = goof_server();

  // Nothing that could be requested: no URL to name.
  for (const std::string base : {"", "127.0.0.1:8080", "http://exa mple.com", "http://[::1"}) {
    EXPECT_EQ(fetch(base), UNREACHABLE + "builder error") << base;
  }
  // Cut at the NUL it would be a different, reachable-looking URL.
  EXPECT_EQ(fetch(std::string("http://127.0.0.1:1\0@example.com", 31)),
            UNREACHABLE + "builder error");
  // A URL, but not one this client speaks.
  EXPECT_EQ(fetch("ftp://127.0.0.1:21/"), failed("builder error", "ftp://127.0.0.1:21/api/goof"));

  EXPECT_EQ(fetch(server.refused()),
            failed("error sending request", server.refused() + "/api/goof"));

  // Replies broken off at different points: before the head of the reply that counts is
  // complete it's the request that failed, after it the body.
  struct Case {
    std::string bytes;
    const char* stage;
  };
  const Case cases[] = {
      {"", "error sending request"},
      {"HTTP/1.1 200 OK\r\nContent-Le", "error sending request"},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n", "error sending request"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n{\"line\":", "request or response body error"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "request or response body error"},
  };
  for (const Case& c : cases) {
    const std::string base = server.http(scenario("raw", c.bytes));
    std::string expected = failed(c.stage, base + "/api/goof");
    if (testing_support::under_wine() && c.bytes.ends_with("zz\r\n")) {
      // Wine's WinHTTP takes a chunk size it can't read for the body's end.
      expected = UNREACHABLE + "EOF while parsing a value at line 1 column 0";
    }
    EXPECT_EQ(fetch(base), expected) << c.bytes;
  }

  // A redirect to a scheme this client doesn't speak names the URL it was sent to.
  EXPECT_EQ(fetch(server.http(scenario(
                "raw", http_reply("302 Found", "", "Location: ftp://127.0.0.1:21/x\r\n")))),
            failed("builder error", "ftp://127.0.0.1:21/x"));
}

TEST_F(Goof, TimeLimitCoversTheWholeExchange) {
  using clock = std::chrono::steady_clock;
  struct Case {
    const char* then; // the scenario: after the bytes, silence or a byte every 100 ms
    std::string bytes;
    const char* stage;
  };
  const Case cases[] = {
      {"stall", "", "error sending request"},
      {"drip", "HTTP/1.1 200 OK\r\nX-Slow: ", "error sending request"},
      // The head of a redirect isn't the head of the reply that counts.
      {"stall", "HTTP/1.1 307 Temporary Redirect\r\nLocation: /x\r\nContent-Length: 10\r\n\r\nab",
       "error sending request"},
      {"stall", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n", "request or response body error"},
      {"drip", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n",
       "request or response body error"},
  };
  for (const Case& c : cases) {
    const std::string base = goof_server().http(scenario(c.then, c.bytes));
    const auto start = clock::now();
    EXPECT_EQ(fetch(base, std::chrono::seconds(1)), failed(c.stage, base + "/api/goof"))
        << c.then << " " << c.bytes;
    // Ended by the limit: not before it, and long before any limit of the client's own.
    const auto took = clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900)) << c.then << " " << c.bytes;
    EXPECT_LT(took, std::chrono::seconds(15)) << c.then << " " << c.bytes;
  }
}

TEST_F(Goof, RefusesACertificateNobodyVouchesFor) {
  // Were the certificate taken, the echo would answer with a line.
  const std::string base = goof_server().https("/echo");
  EXPECT_EQ(fetch(base), failed("error sending request", base + "/api/goof"));
}

TEST_F(Goof, TakesTheProxyFromTheEnvironment) {
  const auto& server = goof_server();
  struct Case {
    std::string http_proxy;
    std::string no_proxy;
    std::string base;
    std::string outcome; // the request line the echo saw, or the failure
  };
  // The server answers a proxy's request as it answers any other. A client that went
  // around the proxy would find nothing at 127.0.0.2:1.
  const Case cases[] = {
      {server.http(), "", "http://127.0.0.2:1/echo",
       "POST http://127.0.0.2:1/echo/api/goof HTTP/1.1"},
      {server.refused(), "", server.http("/echo"),
       failed("error sending request", server.http("/echo/api/goof"))},
      // A proxy the client can't go through is no reason to go around it.
      {"socks5://" + server.refused().substr(7), "", server.http("/echo"),
       failed("error sending request", server.http("/echo/api/goof"))},
      {server.refused(), "localhost,127.0.0.1", server.http("/echo"),
       "POST /echo/api/goof HTTP/1.1"},
      // Each request of a redirect chain asks the environment again: from a host no_proxy
      // names to one it doesn't, and back.
      {server.http(), "127.0.0.1",
       server.http(scenario("raw", http_reply("307 Temporary Redirect", "",
                                              "Location: http://127.0.0.2:1/echo/hop\r\n"))),
       "POST http://127.0.0.2:1/echo/hop HTTP/1.1"},
      {server.http(), "127.0.0.1",
       "http://127.0.0.2:1" +
           scenario("raw", http_reply("307 Temporary Redirect", "",
                                      "Location: " + server.http("/echo/hop") + "\r\n")),
       "POST /echo/hop HTTP/1.1"},
  };
  for (const Case& c : cases) {
    testing_support::set_env("http_proxy", c.http_proxy);
    if (c.no_proxy.empty()) {
      testing_support::unset_env("no_proxy");
    } else {
      testing_support::set_env("no_proxy", c.no_proxy);
    }
    auto line = fetch_line(c.base, "prompt", {}, 1.0F, QUICK);
    EXPECT_EQ(line ? seen(*line).head.at(0) : outcome(line), c.outcome) << c.http_proxy;
  }
}

TEST_F(Goof, CallsRunAtOnceAndKeepTheirOwnReplies) {
  constexpr int CALLS = 6;
  // The server holds every reply until all calls with this key have arrived, so calls that
  // waited for each other would be told "not all at once" instead.
  const std::string base = goof_server().http("/gather/" + std::to_string(CALLS) + "/" +
                                              std::to_string(std::random_device{}()));
  std::vector<std::string> bodies(CALLS);
  std::vector<std::thread> threads;
  threads.reserve(CALLS);
  for (int i = 0; i < CALLS; ++i) {
    threads.emplace_back([&, i] {
      auto line = fetch_line(base, "call " + std::to_string(i), {}, 1.0F, QUICK);
      bodies[static_cast<std::size_t>(i)] = line ? seen(*line).body : outcome(line);
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (int i = 0; i < CALLS; ++i) {
    EXPECT_EQ(bodies[static_cast<std::size_t>(i)],
              appcore::goof_request_body("call " + std::to_string(i), {}, 1.0F));
  }
}

} // namespace
