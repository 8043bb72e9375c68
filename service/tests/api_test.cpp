/*
 * Checks both directions of the API's JSON: request bodies read by decode_goof_request() and the
 * bodies and texts built for replies. The decoder returns either a request or an error, so each
 * accepting test reads the prompt, existing lines or optional temperature, while refusals are
 * judged by status and text. Some expected texts are spelled out here instead of taken from
 * goofd::texts, so rewording those breaks a test.
 */
#include "api.hpp"

#include <gtest/gtest.h>

namespace {

using goofd::decode_goof_request;
namespace texts = goofd::texts;

TEST(GoofRequest, DecodesTheAppsForm) {
  const auto r = decode_goof_request(
      R"({"existing":["gg ez","nice one"],"prompt":"  my mate Dave  ","temperature":0.699999988079071})");
  ASSERT_TRUE(r) << r.error().error;
  // The two spaces on each side are trimmed, while those between the words stay.
  EXPECT_EQ(r->prompt, "my mate Dave");
  EXPECT_EQ(r->existing, (std::vector<std::string>{"gg ez", "nice one"}));
  // This is 0.7 held in a 32-bit float and widened to a double; it must arrive as sent, not
  // rounded back to 0.7.
  EXPECT_DOUBLE_EQ(*r->temperature, 0.699999988079071);
}

TEST(GoofRequest, TemperatureMayBeNullAbsentOrWhole) {
  EXPECT_FALSE(
      decode_goof_request(R"({"existing":[],"prompt":"a","temperature":null})")->temperature);
  EXPECT_FALSE(decode_goof_request(R"({"existing":[],"prompt":"a"})")->temperature);
  // A whole number is an integer in JSON, yet it must be taken as the double 2.0.
  EXPECT_EQ(*decode_goof_request(R"({"existing":[],"prompt":"a","temperature":2})")->temperature,
            2.0);
  // Out of range is the engine's to clamp, not a fault.
  EXPECT_EQ(*decode_goof_request(R"({"existing":[],"prompt":"a","temperature":-7.5})")->temperature,
            -7.5);
}

TEST(GoofRequest, LooksAtTheFirst500ExistingLinesOnly) {
  std::string body = R"({"prompt":"x","existing":[)";
  for (int i = 0; i < 600; ++i) {
    body += "\"line " + std::to_string(i) + "\",";
  }
  // The loop leaves a trailing comma, so these three join the array as entries 601 to 603. None is
  // a string, so judging them would refuse the body.
  body += R"(5,null,{"not":"read"}]})"; // what lies past 500 is not judged
  const auto r = decode_goof_request(body);
  ASSERT_TRUE(r) << r.error().error;
  ASSERT_EQ(r->existing.size(), 500U);
  EXPECT_EQ(r->existing.back(), "line 499");
}

TEST(GoofRequest, PromptLimitCountsCharactersAfterTrimming) {
  const std::string e300(300, 'e');
  std::string accents; // 300 two-byte characters are 300, not 600
  for (int i = 0; i < 300; ++i) {
    accents += "\xc3\xa9";
  }
  // The middle case is 305 characters as sent; the raw string leaves \t\n as JSON escapes, so they
  // must be decoded and trimmed before the count.
  for (const std::string& ok : {e300, "   " + e300 + R"(\t\n)", accents}) {
    EXPECT_TRUE(decode_goof_request(R"({"existing":[],"prompt":")" + ok + "\"}"));
  }
  const auto r = decode_goof_request(R"({"existing":[],"prompt":")" + e300 + "e\"}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error, texts::LONG_PROMPT);
}

TEST(GoofRequest, FaultsAreFriendly400s) {
  struct Case {
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases{
      {"", std::string(texts::NOT_JSON)},
      {"<html>", std::string(texts::NOT_JSON)},
      {R"({"existing":[],"prompt":"a")", std::string(texts::NOT_JSON)},
      {R"({"existing":[],"prompt":"a"} x)", std::string(texts::NOT_JSON)},
      {R"(["prompt"])", std::string(texts::NOT_JSON)},
      {R"({"existing":[],"prompt":"a\ud800"})", std::string(texts::NOT_JSON)},
      {R"({"existing":[]})", std::string(texts::NO_PROMPT)},
      {R"({"prompt":"a"})", std::string(texts::NO_EXISTING)},
      {R"({"existing":[],"prompt":5})", std::string(texts::PROMPT_NOT_TEXT)},
      {R"({"existing":[],"prompt":null})", std::string(texts::PROMPT_NOT_TEXT)},
      {R"({"existing":"gg","prompt":"a"})", std::string(texts::EXISTING_NOT_TEXTS)},
      {R"({"existing":["gg",1],"prompt":"a"})", std::string(texts::EXISTING_NOT_TEXTS)},
      {R"({"existing":[],"prompt":"a","temperature":"hot"})",
       std::string(texts::TEMPERATURE_NOT_NUMBER)},
      {R"({"existing":[],"prompt":"a","prompt":"b"})",
       "The request names `prompt` twice: send each member once."},
      {R"({"existing":[],"prompt":""})", "Type something for the joke to be about."},
      {R"({"existing":[],"prompt":" \t\n\u3000 "})", "Type something for the joke to be about."},
  };
  for (const Case& c : cases) {
    const auto r = decode_goof_request(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().status, 400) << c.body;
    EXPECT_EQ(r.error().error, c.error) << c.body;
  }
}

TEST(ReplyBodies, AreTheClientsForms) {
  EXPECT_EQ(goofd::line_body("Dave \"flashed\" us"), R"({"line":"Dave \"flashed\" us"})");
  EXPECT_EQ(goofd::error_body("Try again."), R"({"error":"Try again."})");
  // The byte ff never occurs in UTF-8, so it is replaced by U+FFFD (ef bf bd) and the reply stays
  // valid JSON.
  EXPECT_EQ(goofd::line_body("bad \xff byte"), "{\"line\":\"bad \xef\xbf\xbd byte\"}");
  EXPECT_EQ(texts::rate_limited(1), "Too many jokes at once: try again in 1 second.");
  EXPECT_EQ(texts::rate_limited(12), "Too many jokes at once: try again in 12 seconds.");
}

} // namespace
