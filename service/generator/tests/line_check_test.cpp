#include "bindcore/sanitize.hpp"
#include "goofd/line_check.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace goofd {
namespace {

TEST(IsCfgSafe, KeepsOnlyWhatTheCfgWriterKeeps) {
  struct Case {
    std::string text;
    bool safe;
  };
  const std::vector<Case> cases{
      {"Dave dies first", true},
      {"Jürgen stirbt zuerst 😀", true},
      {std::string(120, 'a'), true},
      {std::string(121, 'a'), false},
      {"Dave \xc3", false}, // ill-formed UTF-8
      {"", false},
      {" Dave", false},
      {"Dave ", false},
      {"Dave  dies", false},
      {"Dave\tdies", false},
      {"Dave\u00a0dies", false},
      {"say \"hi\"", false},
      {"hi; bye", false},
      {"hi\x01", false},
      {"'wrapped'", false},
      {"`wrapped`", false},
      {"'half", true},
      {"it's Dave's", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_cfg_safe(c.text), c.safe) << c.text;
  }
}

// The check takes a short cut for plain ASCII; the sanitizer itself is the judge.
TEST(IsCfgSafe, AgreesWithTheSanitizer) {
  const std::string alphabet = "ab '`\";\t\x01~";
  std::mt19937 random(7);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    for (std::size_t k = random() % 8; k > 0; --k) {
      text += alphabet[random() % alphabet.size()];
    }
    const std::string once = bindcore::sanitize(text);
    const bool kept = !text.empty() && once == text && bindcore::sanitize(once) == once;
    ASSERT_EQ(is_cfg_safe(text), kept) << "[" << text << "]";
  }
}

TEST(PastLines, ComparesWithoutCaseOrSurroundingSpace) {
  const std::vector<std::string> existing{"  Dave Wins  ", "say \"hi\"; now", "'quoted'", "",
                                          "plain line"};
  const past_lines past(existing);
  struct Case {
    std::string_view line;
    bool had;
  };
  const std::vector<Case> cases{
      {"dave wins", true},
      {"DAVE WINS", true},
      {"say 'hi', now", true}, // what the cfg
                               // writer makes of it
      {"say \"hi\"; now", true},
      {"quoted", true}, // the second pass takes the quotes off
      {"Plain Line", true},
      {"dave", false},
      {"dave wins!", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(past.holds(c.line), c.had) << c.line;
  }
  EXPECT_EQ(past.folded(),
            (std::vector<std::string>{"dave wins", "say 'hi', now", "quoted", "plain line"}));
}

} // namespace
} // namespace goofd
