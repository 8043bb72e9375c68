#include "bindcore/text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace bindcore::text;

TEST(Text, CaseFoldsAsciiLettersOnly) {
  EXPECT_TRUE(equal_no_case("MostRecent", "mostrecent"));
  EXPECT_FALSE(equal_no_case("bindings", "binding"));
  // Only ASCII letters fold: "É" and "é" stay apart, and '@' (just below 'A') is no letter.
  EXPECT_FALSE(equal_no_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(equal_no_case("@[", "`{"));
  EXPECT_EQ(lower_ascii("KP_1 MOUSE4 \xC3\x89"), "kp_1 mouse4 \xC3\x89");

  EXPECT_TRUE(starts_with_no_case("LOCATION: /x", "location:"));
  EXPECT_FALSE(starts_with_no_case("Locat", "location:"));
}

TEST(Text, TrimTakesOnlyTheGivenBytesAtEitherEnd) {
  struct Case {
    std::string_view text;
    std::string_view blanks;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {" \t\f\r\nexec x \r\n", ASCII_WHITE_SPACE, "exec x"},
      {"a \t b", ASCII_WHITE_SPACE, "a \t b"},
      {"\v\xC2\xA0x", ASCII_WHITE_SPACE, "\v\xC2\xA0x"}, // vertical tab and U+00A0 are kept
      {" \r\n ", ASCII_WHITE_SPACE, ""},
      {"", ASCII_WHITE_SPACE, ""},
      {" \t/path\r\n", " \t", "/path\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << c.text;
  }
}

} // namespace
