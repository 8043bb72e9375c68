#include "appcore/keyvalues.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using appcore::keyvalues::Entry;
using appcore::keyvalues::Escapes;
using appcore::keyvalues::read;

Entry value(std::string key, std::string text) {
  return Entry{std::move(key), false, std::move(text), {}};
}

Entry block(std::string key, std::vector<Entry> entries) {
  return Entry{std::move(key), true, {}, std::move(entries)};
}

// What was skipped, as the reader says it; "" for nothing.
std::string skipped(const appcore::keyvalues::Document& document) {
  return document.skipped ? document.skipped->to_string() : "";
}

TEST(KeyValues, ReadsWhatTheGameAndPlayersWrite) {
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
       "// written by the game\n\"a\" // the key\n{\"b\" \"say http://x\" // the value\n}//end",
       {block("a", {value("b", "say http://x")})}},
      {"empty tokens, two entries on a line and a key given twice",
       "\"\" \"\"\n\"k\" \"1\"\"k\"\"2\"",
       {value("", ""), value("k", "1"), value("k", "2")}},
      {"quotes, braces and bytes of any kind inside a string",
       "\"{\" \"}\" \"\xC3\xA9\xFF\" \"'\"",
       {value("{", "}"), value("\xC3\xA9\xFF", "'")}},
      // The game takes bare words as tokens, up to white space, a quote or a brace.
      {"bare words",
       "config{bindings{MOUSE4 +voicerecord w\"+forward\"x/y \"z\"}}",
       {block("config", {block("bindings", {value("MOUSE4", "+voicerecord"), value("w", "+forward"),
                                            value("x/y", "z")})})}},
      {"conditions after a value and after a block's key are passed over",
       "\"a\" \"1\" [$WIN32]\n\"b\" [!$X360]\n{\n\"c\" [$OSX] \"2\"\n}",
       {value("a", "1"), block("b", {value("c", "2")})}},
      {"CRLF and lone CR line ends, and a byte order mark",
       "\xEF\xBB\xBF\"config\"\r\n{\r\"a\" \"1\"\r// comment\r\"b\" \"2\"\r\n}\r",
       {block("config", {value("a", "1"), value("b", "2")})}},
      {"nothing at all", " \t\r\n// only a comment", {}},
  };
  for (const Case& c : cases) {
    const auto document = read(c.text, Escapes::off);
    EXPECT_EQ(document.entries, c.entries) << c.name;
    EXPECT_EQ(skipped(document), "") << c.name;
  }
}

// Every fault costs what it must and no more: the entries around it read, and the first
// fault is named with its place, the others counted.
TEST(KeyValues, DamageIsSkippedAndSaid) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Entry> entries;
    const char* skipped;
  };
  const Case cases[] = {
      // Cut short: every block still open keeps what it read, and the end counts once.
      {"cut in a string",
       "\"config\"\n{\n\t\"bindings\"\n\t{\n\t\t\"W\" \"+forward\"\n\t\t\"KP_1\"\t\t\"buy m4",
       {block("config", {block("bindings", {value("W", "+forward")})})},
       "EOF while parsing a string at line 6 column 17"},
      {"cut after a key",
       "\"config\"\n{\n\t\"a\" \"1\"\n\t\"b\"",
       {block("config", {value("a", "1")})},
       "EOF while parsing a value at line 4 column 4"},
      {"cut in a block",
       "\"config\"\n{\n\t\"a\" \"1\"\n",
       {block("config", {value("a", "1")})},
       "EOF while parsing a block at line 4 column 0"},
      // A string that runs past its line: that entry goes, reading goes on at the next line.
      {"a line break in a value",
       "\"a\" \"b\n\"c\" \"d\"",
       {value("c", "d")},
       "line break in a string at line 1 column 7"},
      {"a line break in a key",
       "\"a\n\"c\" \"d\"",
       {value("c", "d")},
       "line break in a string at line 1 column 3"},
      {"a CRLF line break in a value",
       "\"a\" \"b\r\n\"c\" \"d\"",
       {value("c", "d")},
       "line break in a string at line 1 column 7"},
      {"a lone CR line break in a value",
       "\"a\" \"b\r\"c\" \"d\"",
       {value("c", "d")},
       "line break in a string at line 1 column 7"},
      // A next line with an odd number of quotes starts with the broken string's rest; one
      // with an even number is a line of its own.
      {"a value broken over two lines",
       "\"a\" \"say gg, wp\n  and gl\" [$WIN32]\n\"c\" \"d\"",
       {value("c", "d")},
       "line break in a string at line 1 column 16, and 1 more fault"},
      {"a value broken before a line of its own",
       "\"a\" \"say gg\n\"c\" \"d\" // \"x\"",
       {value("c", "d")},
       "line break in a string at line 1 column 12"},
      // A value starts on its key's line: a key alone on its line, not before a block, is a
      // stray token.
      {"a stray token",
       "\"a\" \"1\" \"x\"\n\"b\" \"2\"",
       {value("a", "1"), value("b", "2")},
       "a key without a value at line 1 column 9"},
      {"a key before the end of its block",
       "\"b\" { \"k\" }\n\"c\" \"3\"",
       {block("b", {}), value("c", "3")},
       "a key without a value at line 1 column 7"},
      {"a stray `}`",
       "\"a\" \"1\" }\n\"b\" \"2\"",
       {value("a", "1"), value("b", "2")},
       "unexpected `}` at line 1 column 9"},
      {"a block without a key",
       "{ \"a\" { \"1\" \"2\" } }\n\"b\" \"2\"",
       {value("b", "2")},
       "unexpected `{` at line 1 column 1"},
      {"a condition without an entry",
       "[$WIN32]\n\"a\" \"1\"",
       {value("a", "1")},
       "a condition without an entry at line 1 column 1"},
      // A directive would pull another file in, which is not read.
      {"#base",
       "#base \"user_keys_common.vcfg\"\n\"a\" \"1\"",
       {value("a", "1")},
       "`#base` not followed at line 1 column 1"},
      {"#include inside a block",
       "\"c\" {\n  \"#INCLUDE\" \"x.vcfg\" \"a\" \"1\" }",
       {block("c", {value("a", "1")})},
       "`#include` not followed at line 2 column 3"},
      {"a byte order mark and a bare word",
       "\xEF\xBB\xBFx",
       {},
       "EOF while parsing a value at line 1 column 1"},
      {"faults counted",
       "\"a\" \"b\n\"c\"\n\"d\" \"e\"\n}\n\"f\"",
       {value("d", "e")},
       "line break in a string at line 1 column 7, and 3 more faults"},
  };
  for (const Case& c : cases) {
    const auto document = read(c.text, Escapes::off);
    EXPECT_EQ(document.entries, c.entries) << c.name;
    EXPECT_EQ(skipped(document), c.skipped) << c.name;
  }
}

TEST(KeyValues, NestingHasALimit) {
  std::string deep;
  for (int i = 0; i < 128; ++i) {
    deep += "\"k\"{";
  }
  const auto closed = read(deep + std::string(128, '}'), Escapes::off);
  EXPECT_EQ(skipped(closed), "");
  // One level more is skipped whole, and the reading goes on after it.
  const auto deeper =
      read(deep + "\"k\"{\"lost\" \"1\"}\"kept\" \"2\"" + std::string(128, '}'), Escapes::off);
  EXPECT_EQ(skipped(deeper), "nested too deeply at line 1 column 516");
  const Entry* innermost = &deeper.entries.at(0);
  for (int i = 1; i < 128; ++i) {
    innermost = &innermost->block.at(0);
  }
  EXPECT_EQ(innermost->block, std::vector{value("kept", "2")});
}

TEST(KeyValues, SteamsEscapesTakeTheNextCharacter) {
  // loginusers.vdf: a quote in a persona name is written \" and a backslash \\.
  const std::string text = "\"PersonaName\" \"a \\\"b\\\" c\\\\\"";
  const auto escaped = read(text, Escapes::on);
  EXPECT_EQ(escaped.entries, std::vector{value("PersonaName", "a \"b\" c\\")});
  EXPECT_EQ(skipped(escaped), "");
  // The same text without escapes is out of step at the first \".
  EXPECT_EQ(read(text, Escapes::off).entries,
            (std::vector{value("PersonaName", "a \\"), value("b\\", " c\\\\")}));
  // An escaped quote on the line after a broken string is no quote of its own.
  const auto broken = read("\"a\" \"b\n\\\"c\" \"d\" \"e\"", Escapes::on);
  EXPECT_EQ(broken.entries, std::vector{value("d", "e")});
  EXPECT_EQ(skipped(broken), "line break in a string at line 1 column 7");
  EXPECT_EQ(skipped(read("\"a\" \"b\\", Escapes::on)),
            "EOF while parsing a string at line 1 column 7");
  EXPECT_EQ(skipped(read("\"a\" \"b\\\n\"c\" \"d\"", Escapes::on)),
            "line break in a string at line 1 column 8");
}

} // namespace
