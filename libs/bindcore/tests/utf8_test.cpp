#include "bindcore/utf8.hpp"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace bindcore::utf8 {
namespace {

TEST(Utf8, DecodesOneCodePoint) {
  struct Case {
    std::string_view name;
    std::string input;
    char32_t code_point;
    std::size_t advance;         // bytes `next` consumes
    std::size_t sequence_length; // 0: ill-formed
  };
  const std::vector<Case> cases{
      {"ASCII", "A", U'A', 1, 1},
      {"NUL", std::string(1, '\0'), 0, 1, 1},
      {"two bytes", "\xc3\xa9", 0xE9, 2, 2},
      {"smallest two-byte", "\xc2\x80", 0x80, 2, 2},
      {"three bytes", "\xe2\x82\xac", 0x20AC, 3, 3},
      {"smallest three-byte", "\xe0\xa0\x80", 0x800, 3, 3},
      {"last before surrogates", "\xed\x9f\xbf", 0xD7FF, 3, 3},
      {"first after surrogates", "\xee\x80\x80", 0xE000, 3, 3},
      {"U+FFFF", "\xef\xbf\xbf", 0xFFFF, 3, 3},
      {"four bytes", "\xf0\x9f\x98\x80", 0x1F600, 4, 4},
      {"smallest four-byte", "\xf0\x90\x80\x80", 0x10000, 4, 4},
      {"largest", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4, 4},
      {"only the first code point", "ab", U'a', 1, 1},
      // Ill-formed: U+FFFD, advancing by the maximal bad prefix (at least one byte).
      {"lone continuation byte", "\x80", REPLACEMENT, 1, 0},
      {"byte 0xFF", "\xff", REPLACEMENT, 1, 0},
      {"byte 0xFE", "\xfe", REPLACEMENT, 1, 0},
      {"overlong two-byte C0", "\xc0\xaf", REPLACEMENT, 1, 0},
      {"overlong two-byte C1", "\xc1\xbf", REPLACEMENT, 1, 0},
      {"overlong three-byte", "\xe0\x80\xaf", REPLACEMENT, 1, 0},
      {"overlong three-byte max", "\xe0\x9f\xbf", REPLACEMENT, 1, 0},
      {"overlong four-byte", "\xf0\x80\x80\xaf", REPLACEMENT, 1, 0},
      {"overlong four-byte max", "\xf0\x8f\xbf\xbf", REPLACEMENT, 1, 0},
      {"high surrogate", "\xed\xa0\x80", REPLACEMENT, 1, 0},
      {"low surrogate", "\xed\xbf\xbf", REPLACEMENT, 1, 0},
      {"above U+10FFFF", "\xf4\x90\x80\x80", REPLACEMENT, 1, 0},
      {"lead F5", "\xf5\x80\x80\x80", REPLACEMENT, 1, 0},
      {"cut after one of two", "\xc3", REPLACEMENT, 1, 0},
      {"cut after two of three", "\xe2\x82", REPLACEMENT, 2, 0},
      {"cut after three of four", "\xf0\x9f\x98", REPLACEMENT, 3, 0},
      {"interrupted by ASCII",
       "\xe2\x82"
       "A",
       REPLACEMENT, 2, 0},
      {"interrupted by a lead byte", "\xf0\x9f\xe2\x82\xac", REPLACEMENT, 2, 0},
  };
  for (const Case& c : cases) {
    std::size_t i = 0;
    EXPECT_EQ(static_cast<unsigned long>(next(c.input, i)),
              static_cast<unsigned long>(c.code_point))
        << c.name;
    EXPECT_EQ(i, c.advance) << c.name;
    EXPECT_EQ(sequence_length(c.input, 0), c.sequence_length) << c.name;
  }
}

TEST(Utf8, ValidityAndLossyReplacement) {
  struct Case {
    std::string_view name;
    std::string input;
    bool valid;
    std::string lossy;
  };
  const std::vector<Case> cases{
      {"empty", "", true, ""},
      {"ASCII", "hello", true, "hello"},
      {"mixed", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true,
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"stray byte",
       "a\xff"
       "b",
       false,
       "a\ufffd"
       "b"},
      {"overlong slash", "\xc0\xaf", false, "\ufffd\ufffd"},
      {"overlong NUL", "\xc0\x80", false, "\ufffd\ufffd"},
      {"overlong three-byte", "\xe0\x80\xaf", false, "\ufffd\ufffd\ufffd"},
      {"surrogate pair as CESU-8", "\xed\xa0\xbd\xed\xb8\x80", false,
       "\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false, "\ufffd\ufffd\ufffd\ufffd"},
      {"truncated sequence is one replacement", "\xf0\x9f\x98", false, "\ufffd"},
      {"truncated then valid", "\xe2\x82\xe2\x82\xac", false, "\ufffd\xe2\x82\xac"},
      {"truncated at the end", "ok\xe2\x82", false, "ok\ufffd"},
      {"replacement character itself", "\xef\xbf\xbd", true, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid(c.input), c.valid) << c.name;
    EXPECT_EQ(to_valid_lossy(c.input), c.lossy) << c.name;
    EXPECT_TRUE(is_valid(to_valid_lossy(c.input))) << c.name;
  }
}

TEST(Utf8, AppendEncodesAndRoundTrips) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  const std::vector<Case> cases{
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xFFFD, "\xef\xbf\xbd"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    append(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<unsigned long>(c.code_point);
    std::size_t i = 1;
    EXPECT_EQ(static_cast<unsigned long>(next(out, i)), static_cast<unsigned long>(c.code_point));
    EXPECT_EQ(i, out.size());
  }
}

} // namespace
} // namespace bindcore::utf8
