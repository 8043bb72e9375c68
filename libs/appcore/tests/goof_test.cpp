// The joke-line client's parts that need no server: the URL, the request body and the texts.

#include "appcore/goof.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using appcore::GoofError;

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

} // namespace
