#include "appcore/goof.hpp"
#include "bindcore/json.hpp"
#include "test_server.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using appcore::fetch_line;
using appcore::GoofError;
using goof_testing::closed_port;
using goof_testing::reply;
using goof_testing::Reply;
using goof_testing::Request;
using goof_testing::TestServer;
namespace json = bindcore::json;

// The limit for calls that are expected to end at once; a hang fails the test instead of
// blocking it for the default 75 seconds.
constexpr std::chrono::milliseconds QUICK{5'000};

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

// Every test here talks to 127.0.0.1 only: a proxy set for the machine must not get a say.
class Goof : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
  }
};

TEST(GoofUrl, StripsEveryTrailingSlashThenAppendsThePath) {
  struct Case {
    const char* base;
    const char* url;
  };
  const Case cases[] = {
      {"https://goof.example", "https://goof.example/api/goof"},
      {"https://goof.example/", "https://goof.example/api/goof"},
      {"https://goof.example///", "https://goof.example/api/goof"},
      {"https://goof.example/v2//", "https://goof.example/v2/api/goof"},
      {"", "/api/goof"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appcore::goof_url(c.base), c.url) << c.base;
  }
}

TEST(GoofRequestBody, CompactMembersInOrderWithTheWidenedTemperature) {
  struct Case {
    const char* prompt;
    std::vector<std::string> existing;
    float temperature;
    const char* body;
  };
  const Case cases[] = {
      {"clutch", {}, 0.7F, R"({"existing":[],"prompt":"clutch","temperature":0.699999988079071})"},
      {"  spaced  ",
       {"gg wp", ""},
       1.3F,
       R"({"existing":["gg wp",""],"prompt":"  spaced  ","temperature":1.2999999523162842})"},
      {"x", {}, 2.0F, R"({"existing":[],"prompt":"x","temperature":2.0})"},
      {"x", {}, 0.5F, R"({"existing":[],"prompt":"x","temperature":0.5})"},
      {"x", {}, -0.0F, R"({"existing":[],"prompt":"x","temperature":-0.0})"},
      {"x",
       {},
       std::numeric_limits<float>::quiet_NaN(),
       R"({"existing":[],"prompt":"x","temperature":null})"},
      {"x",
       {},
       std::numeric_limits<float>::infinity(),
       R"({"existing":[],"prompt":"x","temperature":null})"},
      {"say \"hi\"\\\n\t\x01 caf\xC3\xA9 \xF0\x9F\x98\x80",
       {"a;b"},
       1.0F,
       "{\"existing\":[\"a;b\"],\"prompt\":\"say \\\"hi\\\"\\\\\\n\\t\\u0001 caf\xC3\xA9 "
       "\xF0\x9F\x98\x80\",\"temperature\":1.0}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appcore::goof_request_body(c.prompt, c.existing, c.temperature), c.body) << c.body;
  }
}

TEST(GoofReasonPhrase, RegisteredCodesOnly) {
  EXPECT_EQ(appcore::reason_phrase(100), "Continue");
  EXPECT_EQ(appcore::reason_phrase(203), "Non Authoritative Information");
  EXPECT_EQ(appcore::reason_phrase(404), "Not Found");
  EXPECT_EQ(appcore::reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(appcore::reason_phrase(511), "Network Authentication Required");
  for (const int unregistered : {0, 99, 103, 306, 420, 425, 509, 599, 1000}) {
    EXPECT_EQ(appcore::reason_phrase(unregistered), "") << unregistered;
  }
}

TEST(GoofErrorDisplay, ServerTextAloneUnreachableWithContext) {
  EXPECT_EQ((GoofError{GoofError::Kind::Server, "slow down"}.display()), "slow down");
  EXPECT_EQ((GoofError{GoofError::Kind::Server, ""}.display()), "");
  EXPECT_EQ((GoofError{GoofError::Kind::Unreachable, "builder error"}.display()),
            "couldn't reach the goof server: builder error");
}

// The request line and the headers of a request, each header line once, sorted.
std::vector<std::string> head_lines(const Request& r) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.head.size();) {
    const std::size_t end = r.head.find("\r\n", at);
    if (end > at) {
      lines.push_back(r.head.substr(at, end - at));
    }
    at = end + 2;
  }
  std::sort(lines.begin() + 1, lines.end());
  return lines;
}

TEST_F(Goof, SendsOnePostWithOnlyItsOwnHeadersAndTheBody) {
  const TestServer server(
      [](const Request&) { return Reply{reply("200 OK", R"({"line":"ok"})")}; });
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
  for (const Case& c : cases) {
    const std::size_t before = server.requests().size();
    EXPECT_EQ(outcome(fetch_line(server.url() + c.base_suffix, c.prompt, c.existing, c.temperature,
                                 QUICK)),
              "line: ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1) << c.base_suffix;
    const std::vector<std::string> expected = {
        "POST /api/goof HTTP/1.1",
        "Accept: */*",
        "Content-Length: " + std::to_string(c.body.size()),
        "Content-Type: application/json",
        "Host: 127.0.0.1:" + std::to_string(server.port()),
    };
    EXPECT_EQ(head_lines(requests.back()), expected) << c.base_suffix;
    EXPECT_TRUE(requests.back().body == c.body) << requests.back().body.substr(0, 200);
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
      {"200 OK", "{}",
       "unreachable: couldn't reach the goof server: missing field `line` at line 1 column 2"},
      {"200 OK", R"({"error":"nope"})",
       "unreachable: couldn't reach the goof server: missing field `line` at line 1 column 16"},
      {"200 OK", R"({"line":"a","line":"b"})",
       "unreachable: couldn't reach the goof server: duplicate field `line` at line 1 column 18"},
      {"200 OK", R"({"line":null})",
       "unreachable: couldn't reach the goof server: invalid type: null, expected a string at "
       "line 1 column 12"},
      {"200 OK", "<html>hi</html>",
       "unreachable: couldn't reach the goof server: expected value at line 1 column 1"},
      {"200 OK", "",
       "unreachable: couldn't reach the goof server: EOF while parsing a value at line 1 column 0"},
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
    const TestServer server([&c](const Request&) { return Reply{reply(c.status, c.body)}; });
    EXPECT_EQ(fetch(server.url()), c.outcome) << c.status << " " << c.body;
  }
}

// Answers /api/goof with a chain of `hops` redirects, /hop/1, /hop/2, ..., then a line.
TestServer::Handler redirect_chain(int hops) {
  return [hops](const Request& r) {
    const std::string target = r.target();
    const int at = target == "/api/goof" ? 0 : std::stoi(target.substr(5));
    if (at < hops) {
      return Reply{
          reply("307 Temporary Redirect", "", "Location: /hop/" + std::to_string(at + 1) + "\r\n")};
    }
    return Reply{reply("200 OK", R"({"line":"after )" + std::to_string(at) + R"("})")};
  };
}

TEST_F(Goof, FollowsTenRedirectsInARowButNotEleven) {
  const TestServer ten(redirect_chain(10));
  EXPECT_EQ(fetch(ten.url()), "line: after 10");
  const auto requests = ten.requests();
  ASSERT_EQ(requests.size(), 11U);
  // 307 keeps the method and the body.
  EXPECT_EQ(requests.back().head.substr(0, 20), "POST /hop/10 HTTP/1.");
  EXPECT_EQ(requests.back().body, requests.front().body);

  const TestServer eleven(redirect_chain(11));
  EXPECT_EQ(fetch(eleven.url()),
            "unreachable: couldn't reach the goof server: error following redirect for url (" +
                eleven.url() + "/hop/10)");
  EXPECT_EQ(eleven.requests().size(), 11U);
}

TEST_F(Goof, TransportFailuresNameTheStageAndTheUrl) {
  const std::string prefix = "unreachable: couldn't reach the goof server: ";

  // Nothing that could be requested: no URL to name.
  for (const std::string base : {"", "127.0.0.1:8080", "http://exa mple.com", "http://[::1"}) {
    EXPECT_EQ(fetch(base), prefix + "builder error") << base;
  }
  // Cut at the NUL it would be a different, reachable-looking URL.
  EXPECT_EQ(fetch(std::string("http://127.0.0.1:1\0@example.com", 31)), prefix + "builder error");
  // A URL, but not one this client speaks.
  EXPECT_EQ(fetch("ftp://127.0.0.1:21/"),
            prefix + "builder error for url (ftp://127.0.0.1:21/api/goof)");

  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port());
  EXPECT_EQ(fetch(refused), prefix + "error sending request for url (" + refused + "/api/goof)");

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
    const TestServer server([&c](const Request&) { return Reply{c.bytes}; });
    EXPECT_EQ(fetch(server.url()), prefix + c.stage + " for url (" + server.url() + "/api/goof)")
        << c.bytes;
  }

  // A redirect to a scheme this client doesn't speak names the URL it was sent to.
  const TestServer to_ftp([](const Request&) {
    return Reply{reply("302 Found", "", "Location: ftp://127.0.0.1:21/x\r\n")};
  });
  EXPECT_EQ(fetch(to_ftp.url()), prefix + "builder error for url (ftp://127.0.0.1:21/x)");
}

TEST_F(Goof, TimeLimitCoversTheWaitForTheHeadAndTheBody) {
  using clock = std::chrono::steady_clock;
  const std::string prefix = "unreachable: couldn't reach the goof server: ";
  struct Case {
    std::string sent_before_stalling;
    const char* stage;
  };
  const Case cases[] = {
      {"", "error sending request"},
      // The head of a redirect isn't the head of the reply that counts.
      {"HTTP/1.1 307 Temporary Redirect\r\nLocation: /x\r\nContent-Length: 10\r\n\r\nab",
       "error sending request"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n", "request or response body error"},
  };
  for (const Case& c : cases) {
    const TestServer server([&c](const Request&) {
      return Reply{c.sent_before_stalling, /*stall=*/true};
    });
    const auto start = clock::now();
    EXPECT_EQ(fetch(server.url(), std::chrono::seconds(1)),
              prefix + c.stage + " for url (" + server.url() + "/api/goof)")
        << c.sent_before_stalling;
    const auto took = clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(3));
  }
}

TEST_F(Goof, RefusesACertificateNobodyVouchesFor) {
  TestServer server([](const Request&) { return Reply{reply("200 OK", R"({"line":"x"})")}; },
                    TestServer::Transport::tls_self_signed);
  EXPECT_EQ(fetch(server.url()),
            "unreachable: couldn't reach the goof server: error sending request for url (" +
                server.url() + "/api/goof)");
  EXPECT_TRUE(server.requests().empty());
  // The client itself turned the certificate down, rather than the connection failing.
  server.wait_until_idle();
  const auto failures = server.tls_failures();
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_NE(failures[0].find("unknown ca"), std::string::npos) << failures[0];
}

TEST_F(Goof, CallsRunAtOnceAndKeepTheirOwnReplies) {
  constexpr int CALLS = 6;
  // The server holds every reply until all calls have arrived, so calls that waited for
  // each other would get "not all at once" instead of their line.
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  const TestServer server([&](const Request& r) {
    std::unique_lock lock(mutex);
    ++arrived;
    all_in.notify_all();
    if (!all_in.wait_for(lock, std::chrono::seconds(3), [&] { return arrived == CALLS; })) {
      return Reply{reply("503 Service Unavailable", R"({"error":"not all at once"})")};
    }
    const std::string prompt = json::parse(r.body)->find("prompt")->as_string();
    return Reply{reply("200 OK", json::write(json::Value::object(
                                     {{"line", json::Value::string("re: " + prompt), {}}})))};
  });

  std::vector<std::string> outcomes(CALLS);
  std::vector<std::thread> threads;
  threads.reserve(CALLS);
  for (int i = 0; i < CALLS; ++i) {
    threads.emplace_back([&, i] {
      outcomes[static_cast<std::size_t>(i)] =
          outcome(fetch_line(server.url(), "call " + std::to_string(i), {}, 1.0F, QUICK));
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (int i = 0; i < CALLS; ++i) {
    EXPECT_EQ(outcomes[static_cast<std::size_t>(i)], "line: re: call " + std::to_string(i));
  }
}

} // namespace
