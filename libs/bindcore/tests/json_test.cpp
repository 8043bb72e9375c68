/*
 * Pins down the JSON reader, the decoders on top of it and the writer, largely by comparing whole
 * error texts with their line and column. json::parse turns text into a json::Value, a decoder
 * turns a Value into a C++ type, and json::parse_as does both in one call. parse_fault and
 * line_fault fold success and failure into one string, so that a table row needs a single expected
 * text. The write tests go the other way and, where the round trip matters, read the output back.
 */
#include "bindcore/json.hpp"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace json = bindcore::json;

namespace {

// Text that is wrongly accepted comes back as "<parsed>", which matches no expected fault and so
// fails its row.
std::string parse_fault(std::string_view text) {
  auto v = json::parse(text);
  return v ? "<parsed>" : v.error().to_string();
}

// A record with one required string member, as replies from the joke-line service are.
struct Line {
  std::string line;
};

tl::expected<Line, json::Error> decode_line(const json::Value& v) {
  Line out;
  const std::array fields{json::field("line", out.line, json::decode_string)};
  // decode_record hands back a fault, if there is one, so a true result means failure here, the
  // reverse of what parse returns.
  if (auto fault = json::decode_record(v, "struct Line", fields)) {
    return tl::unexpected(*fault);
  }
  return out;
}

// The brackets make an empty string visible: a decoded "" comes out as "<decoded >".
std::string line_fault(std::string_view text) {
  auto r = json::parse_as(text, decode_line);
  return r ? "<decoded " + r->line + ">" : r.error().to_string();
}

// The reader is strict where others may be lenient: a byte order mark (EF BB BF) is not skipped,
// and the bytes ED A0 80, which spell the surrogate D800, are refused as UTF-8. The number
// -0.01e320 is -1e318, still beyond the double limit of about 1.8e308, so it is out of range as
// 1e400 is.
TEST(JsonRead, SyntaxFaultsNameTheFaultAndWhere) {
  struct Case {
    // Rows whose text holds a NUL give the length themselves, because a view made from a bare
    // literal would end at the NUL.
    std::string_view text;
    std::string_view fault;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"<html>", "expected value at line 1 column 1"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-0.01e320", "number out of range at line 1 column 9"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\u12\"", "invalid escape at line 1 column 6"},
      {std::string_view("\"a\0b\"", 5),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {std::string_view("\0", 1), "expected value at line 1 column 1"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_fault(c.text), c.fault) << c.text;
  }
}

TEST(JsonRead, NestingIsLimitedWithoutExhaustingTheStack) {
  // 128 levels are the most allowed, and the fault for 129 stands at the bracket that opens the
  // extra one.
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(json::parse(ok));
  EXPECT_EQ(parse_fault(std::string(129, '[') + std::string(129, ']')),
            "recursion limit exceeded at line 1 column 129");
  // This run ends at the second brace, which stands where a key should, so depth never comes into
  // it. The run of "[" below does reach the limit and stops at column 129 with most of the text
  // unread.
  EXPECT_EQ(parse_fault(std::string(1'000'000, '{')), "key must be a string at line 1 column 2");
  EXPECT_EQ(parse_fault(std::string(1'000'000, '[')),
            "recursion limit exceeded at line 1 column 129");
}

TEST(JsonRead, ValuesKeepTheirContent) {
  auto v =
      json::parse(R"( {"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00é","n":[0,-7,18446744073709551615,)"
                  R"(1.5e3,100000000000000000000],"b":[true,false,null],"e":{},"s":"dup"} )");
  ASSERT_TRUE(v) << v.error().to_string();
  const json::Object& o = v->as_object();
  // Five members from four distinct names, because the second "s" is kept beside the first.
  ASSERT_EQ(o.size(), 5U);
  EXPECT_EQ(o[0].value.as_string(), "a\"\\/\b\f\n\r\t\u00e9\U0001F600\u00e9");
  const json::Array& n = o[1].value.as_array();
  EXPECT_EQ(n[0].as_number().u, 0U);
  EXPECT_EQ(n[1].as_number().i, -7);
  // The largest 64-bit value, 2^64 - 1, has to stay an integer all the way: a double would round
  // it to 2^64.
  EXPECT_EQ(n[2].as_number().u, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(n[3].as_number().d, 1500.0);
  // 10^20 is beyond 2^64 - 1, about 1.8 * 10^19, so it is kept as a floating-point number and not
  // refused.
  EXPECT_EQ(n[4].as_number().kind, json::Number::Kind::floating);
  EXPECT_EQ(o[4].name, "s"); // a repeated name is kept for the decoder to judge
  // For a repeated name, find gives the first member, not "dup".
  EXPECT_EQ(v->find("s")->as_string(), o[0].value.as_string());
}

TEST(JsonDecode, RecordFaultsNameTheMemberAndWhere) {
  struct Case {
    std::string_view text;
    std::string_view result;
  };
  // A scalar of the wrong type is reported at its last character, so `null` after the 8 characters
  // of `{"line":` gives column 12. A list or map is reported before its bracket is read, at column
  // 8. The duplicate is found at the closing quote of the second name, column 18, before its
  // value. Unknown members such as "mood" are skipped, however nested.
  const Case cases[] = {
      {"{}", "missing field `line` at line 1 column 2"},
      {R"({"line":"hi","mood":[1,{"x":null}]})", "<decoded hi>"},
      {R"({"line":""})", "<decoded >"},
      {R"({"line":"a","line":"b"})", "duplicate field `line` at line 1 column 18"},
      {R"({"line":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"line":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"line":-2.5})",
       "invalid type: floating point `-2.5`, expected a string at line 1 column 12"},
      {R"({"line":true})", "invalid type: boolean `true`, expected a string at line 1 column 12"},
      {R"({"line":["a"]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"line":{}})", "invalid type: map, expected a string at line 1 column 8"},
      {R"("hi")", "invalid type: string \"hi\", expected struct Line at line 1 column 4"},
      {"{\"line\":\"a\"} {", "trailing characters at line 1 column 14"},
      {"<html>500</html>", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_fault(c.text), c.result) << c.text;
  }
}

TEST(JsonDecode, AlreadyParsedValuesReportWithoutPosition) {
  auto v = json::parse(R"({"line":5})");
  ASSERT_TRUE(v);
  auto r = decode_line(*v);
  ASSERT_FALSE(r);
  // A Value decoded on its own has no text at hand for a line and column to point into, so the
  // caller strips them.
  EXPECT_EQ(r.error().without_position().to_string(),
            "invalid type: integer `5`, expected a string");
}

TEST(JsonDecode, Numbers) {
  const auto u32 = [](std::string_view text) {
    auto r = json::parse_as(text, json::decode_u32);
    return r ? std::to_string(*r) : r.error().to_string();
  };
  EXPECT_EQ(u32("4294967295"), "4294967295");
  EXPECT_EQ(u32("0"), "0");
  // One more than 2^32 - 1. It is an integer of the right type but out of range, hence "invalid
  // value", while 1.0 is refused by type although it is whole.
  EXPECT_EQ(u32("4294967296"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(u32("-1"), "invalid value: integer `-1`, expected u32 at line 1 column 2");
  EXPECT_EQ(u32("1.0"), "invalid type: floating point `1.0`, expected u32 at line 1 column 3");
  EXPECT_EQ(u32("\"1\""), "invalid type: string \"1\", expected u32 at line 1 column 3");

  // The result is used unchecked, so this helper is only for texts that must decode; the null case
  // below calls parse_as itself.
  const auto f32 = [](std::string_view text) {
    return *json::parse_as(text, json::decode_f32);
  };
  EXPECT_EQ(f32("1"), 1.0F);
  EXPECT_EQ(f32("1.6"), 1.6F);
  EXPECT_EQ(f32("-0.7"), -0.7F);
  // Rounded once from the digits: this value lies just above the midpoint between two floats,
  // which rounding through a double would lose.
  EXPECT_EQ(f32("1.000000059604644775390625000000000001"), 1.0000001F);
  // 1e39 fits a double, so the reader accepts it, but it is beyond the float limit of about 3.4e38
  // and becomes infinity. Text beyond the double range, such as 1e400, already fails in the
  // reader.
  EXPECT_EQ(f32("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(f32("-1e39"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(f32("1e-50"), 0.0F);
  // Too small even for a double, yet this gives zero and no range fault: only numbers that are too
  // large are refused.
  EXPECT_EQ(f32("10e-400"), 0.0F);
  EXPECT_EQ(f32("18446744073709551616"), 18446744073709551616.0F);
  EXPECT_EQ(json::parse_as("null", json::decode_f32).error().to_string(),
            "invalid type: null, expected f32 at line 1 column 4");
}

TEST(JsonWrite, CompactAndPretty) {
  auto v = json::parse(R"({"a":[],"b":{},"c":[1,{"d":null,"e":true}],"f":"x"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::write(*v), R"({"a":[],"b":{},"c":[1,{"d":null,"e":true}],"f":"x"})");
  // Empty lists and maps stay closed on one line, and the text ends without a line break.
  EXPECT_EQ(json::write(*v, json::Style::pretty), "{\n"
                                                  "  \"a\": [],\n"
                                                  "  \"b\": {},\n"
                                                  "  \"c\": [\n"
                                                  "    1,\n"
                                                  "    {\n"
                                                  "      \"d\": null,\n"
                                                  "      \"e\": true\n"
                                                  "    }\n"
                                                  "  ],\n"
                                                  "  \"f\": \"x\"\n"
                                                  "}");
}

TEST(JsonWrite, StringsEscapeOnlyWhatJsonRequires) {
  const std::string raw = std::string("q\" b\\ \b\t\n\f\r \x01\x1f\x7f /") + "é😀";
  const std::string written = json::write(json::Value::string(raw));
  EXPECT_EQ(written, "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f /é😀\"");
  EXPECT_EQ(json::parse(written)->as_string(), raw);
  EXPECT_EQ(json::write(json::Value::string(std::string("\0", 1))), "\"\\u0000\"");
}

TEST(JsonWrite, FloatsInShortestRoundTripForm) {
  struct Case {
    float f;
    std::string_view as_f32;
    std::string_view widened;
  };
  // 1.6F is really about 1.60000002384. "1.6" is enough to find that float again, but as a double
  // it needs 1.600000023841858 to be told from its neighbours. Whole values keep ".0", so they
  // read back as floating point. JSON has no infinity or NaN, so both are written as null, which
  // decode_f32 does not accept.
  const Case cases[] = {
      {1.6F, "1.6", "1.600000023841858"},
      {0.7F, "0.7", "0.699999988079071"},
      {1.3F, "1.3", "1.2999999523162842"},
      {0.5F, "0.5", "0.5"},
      {2.0F, "2.0", "2.0"},
      {0.0F, "0.0", "0.0"},
      {-1.0F, "-1.0", "-1.0"},
      {std::numeric_limits<float>::infinity(), "null", "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::format_f32(c.f), c.as_f32);
    EXPECT_EQ(json::format_f64(static_cast<double>(c.f)), c.widened);
    EXPECT_EQ(json::write(json::Value::f32(c.f)), c.as_f32);
  }
  // Every written float reads back as the same value.
  for (const float f : {1.6F, 3.4028235e38F, 1e-45F, 0.1F, 123456.79F}) {
    EXPECT_EQ(*json::parse_as(json::format_f32(f), json::decode_f32), f);
  }
}

TEST(JsonRead, LargeTextsAreLinear) {
  // A 100 MB string member reads in one pass; no copy per character.
  std::string text = "{\"text\":\"";
  // 100U << 20U is 104857600 bytes. No time is measured, so a reader that copied the text for
  // every character would show up only as a test that hardly ends.
  text.append(100U << 20U, 'a');
  text += "\"}";
  auto v = json::parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_object()[0].value.as_string().size(), 100U << 20U);
}

} // namespace
