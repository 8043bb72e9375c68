#include "appcore/keyvalues.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using appcore::keyvalues::Entry;
using appcore::keyvalues::Escapes;
using appcore::keyvalues::parse;

Entry value(std::string key, std::string text) {
  return Entry{std::move(key), false, std::move(text), {}};
}

Entry block(std::string key, std::vector<Entry> entries) {
  return Entry{std::move(key), true, {}, std::move(entries)};
}

TEST(KeyValues, ReadsWhatTheGameWrites) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"the backslash key is a whole token, with no escapes",
       "\"config\"\n{\n\t\"bindings\"\n\t{\n\t\t\"\\\"\t\t\"toggleconsole\"\n"
       "\t\t\"KP_1\"\t\t\"buy m4a1; buy ak47;\"\n\t}\n}\n",
       {block("config", {block("bindings", {value("\\", "toggleconsole"),
                                            value("KP_1", "buy m4a1; buy ak47;")})})}},
      {"comments run to the end of the line, but not inside a string",
       "// written by the game\n\"a\" // the key\n\"say http://x\" // the value\n\"b\"{}//end",
       {value("a", "say http://x"), block("b", {})}},
      {"a byte order mark, CRLF lines, empty tokens and a key given twice",
       "\xEF\xBB\xBF\"\"\r\n\"\"\r\n\"k\" \"1\"\"k\"\"2\"",
       {value("", ""), value("k", "1"), value("k", "2")}},
      {"quotes, braces and bytes of any kind inside a string",
       "\"{\" \"}\" \"\xC3\xA9\xFF\" \"'\"",
       {value("{", "}"), value("\xC3\xA9\xFF", "'")}},
      {"nothing at all", " \t\r\n// only a comment", {}},
  };
  for (const Case& c : cases) {
    auto entries = parse(c.text, Escapes::off);
    ASSERT_TRUE(entries) << c.name << ": " << entries.error().to_string();
    EXPECT_EQ(*entries, c.entries) << c.name;
  }
}

TEST(KeyValues, FaultsSayWhatAndWhere) {
  struct Case {
    std::string text;
    const char* fault;
  };
  const Case cases[] = {
      {"\"config\"\n{\n\t\"bindings\"\n\t{\n\t\t\"KP_1\"\t\t\"buy m4",
       "EOF while parsing a string at line 5 column 17"},
      {"\"config\"\n{\n\t\"bindings\"\n\t{\n", "EOF while parsing a block at line 5 column 0"},
      {"\"config\"", "EOF while parsing a value at line 1 column 8"},
      {"\"a\" \"b\n\"c\" \"d\"", "line break in a string at line 1 column 7"},
      {"\"a\" \"b\r\n\"", "line break in a string at line 1 column 7"},
      {"config { }", "expected a quoted string at line 1 column 1"},
      {"\"a\" b", "expected a value or `{` at line 1 column 5"},
      {"\"a\" \"b\" }", "unexpected `}` at line 1 column 9"},
      {"\"a\" { \"b\" }", "expected a value or `{` at line 1 column 11"},
      {"\"a\" / \"b\"", "expected a quoted string at line 1 column 5"},
      {"{ }", "expected a quoted string at line 1 column 1"},
      {"\xEF\xBB\xBFx", "expected a quoted string at line 1 column 1"},
      {"\xEF\xBB\"a\" \"b\"", "expected a quoted string at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto entries = parse(c.text, Escapes::off);
    ASSERT_FALSE(entries) << c.text;
    EXPECT_EQ(entries.error().to_string(), c.fault) << c.text;
  }
}

TEST(KeyValues, NestingHasALimit) {
  std::string deep;
  for (int i = 0; i < 128; ++i) {
    deep += "\"k\"{";
  }
  std::string closed = deep + std::string(128, '}');
  EXPECT_TRUE(parse(closed, Escapes::off));
  auto refused = parse(deep + "\"k\"{}" + std::string(128, '}'), Escapes::off);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "nested too deeply at line 1 column 516");
}

TEST(KeyValues, SteamsEscapesTakeTheNextCharacter) {
  // loginusers.vdf: a quote in a persona name is written \" and a backslash \\.
  auto entries = parse("\"PersonaName\" \"a \\\"b\\\" c\\\\\"", Escapes::on);
  ASSERT_TRUE(entries) << entries.error().to_string();
  EXPECT_EQ(*entries, std::vector{value("PersonaName", "a \"b\" c\\")});
  // The same text without escapes is out of step at the first \".
  EXPECT_FALSE(parse("\"PersonaName\" \"a \\\"b\\\" c\\\\\"", Escapes::off));
  auto cut = parse("\"a\" \"b\\", Escapes::on);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().to_string(), "EOF while parsing a string at line 1 column 7");
}

} // namespace
