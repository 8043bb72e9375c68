/*
 * Checks white-space detection, trimming and message cleaning in three ways: tables of named
 * cases, loops over the Unicode range, and random texts compared with slower, plainer code. The
 * helpers build long inputs, encode single code points and count code points in results. The
 * random generators have fixed seeds, so a failing text comes up again on the next run with the
 * same library. The plain versions also call is_white_space and the utf8 functions, so a mistake
 * in those has to be caught by the tables and loops instead.
 */
#include "bindcore/sanitize.hpp"
#include "bindcore/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <gtest/gtest.h>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bindcore {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  // The size is in bytes, so multi-byte pieces fit without reallocation; the large-input test
  // builds 30 MB this way.
  out.reserve(piece.size() * times);
  for (std::size_t k = 0; k < times; ++k) {
    out.append(piece);
  }
  return out;
}

std::string encode(char32_t c) {
  std::string out;
  utf8::append(out, c);
  return out;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  // The loop header counts while utf8::next moves `i` past what it decoded, so the count is in
  // code points and not bytes.
  for (std::size_t i = 0; i < text.size(); ++count) {
    static_cast<void>(utf8::next(text, i));
  }
  return count;
}

// The whole Unicode White_Space list.
constexpr std::array<char32_t, 25> WHITE_SPACE{
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// Tries every value up to U+10FFFF, surrogates included, since is_white_space takes a plain
// number. The loop and the table both ascend, so the lists compare without sorting, and a surplus
// or missing entry shows up either way.
TEST(IsWhiteSpace, HoldsExactlyTheListedCodePoints) {
  std::vector<char32_t> found;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_white_space(c)) {
      found.push_back(c);
    }
  }
  EXPECT_EQ(found, std::vector<char32_t>(WHITE_SPACE.begin(), WHITE_SPACE.end()));
}

// Mostly direct neighbours of listed code points, such as U+0008 and U+000E around the range
// U+0009 to U+000D, along with invisible characters like U+200D and U+FEFF that are easily taken
// for white space.
TEST(IsWhiteSpace, NearMissesAreNotWhiteSpace) {
  for (const char32_t c : std::initializer_list<char32_t>{
           0x0008, 0x000E, 0x001F, 0x0084, 0x0086, 0x009F, 0x180E, 0x1FFF, 0x200B, 0x200C, 0x200D,
           0x2060, 0x202E, 0x2030, 0xFEFF, 0xFFFD}) {
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned long>(c);
  }
}

TEST(TrimWhiteSpace, Table) {
  struct Case {
    std::string_view name;
    std::string input;
    std::string expected;
  };
  // Trimming returns the original bytes: ill-formed ones stay as they are and aren't turned into
  // U+FFFD, unlike in sanitize. White space has to be a complete encoding. U+0085 is the two bytes
  // C2 85, so a lone 85 stays, and E2 80 without its third byte stays too.
  const std::vector<Case> cases{
      {"empty", "", ""},
      {"only white space", " \t\r\n\u00a0\u3000\u0085", ""},
      {"both ends", "\u2028 a b \u205f\u3000", "a b"},
      {"inner white space stays", "a \u00a0 b", "a \u00a0 b"},
      {"zero-width space stays", "\u200ba\u200b", "\u200ba\u200b"},
      {"byte order mark stays", "\ufeffa\ufeff", "\ufeffa\ufeff"},
      {"ill-formed byte is not white space", "\xff \xff", "\xff \xff"},
      // A lone lead byte before an encoded U+2000: the lead decodes alone as U+FFFD and the
      // U+2000 after it is still white space.
      {"lead byte before white space", "a\xe2\xe2\x80\x80", "a\xe2"},
      {"truncated white space is not white space", "a\xe2\x80", "a\xe2\x80"},
      {"continuation bytes alone", "\x80\x80 ", "\x80\x80"},
      {"U+0085 as raw byte is not white space", "a\x85", "a\x85"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << c.name;
  }
}

// Tests the end and the start separately, as the two sides are read in different directions.
TEST(TrimWhiteSpace, RemovesExactlyTheWhiteSpaceAtEitherEnd) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no valid UTF-8 encoding, so they can't be tested by encoding them.
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    const std::string enc = encode(c);
    // Fatal, so that a general mistake stops at its first code point instead of filling the log
    // with about a million failures.
    ASSERT_EQ(trim_white_space("a" + enc), is_white_space(c) ? "a" : "a" + enc)
        << std::hex << static_cast<unsigned long>(c);
    ASSERT_EQ(trim_white_space(enc + "a"), is_white_space(c) ? "a" : enc + "a")
        << std::hex << static_cast<unsigned long>(c);
  }
}

// Trimming reads the end backwards; check it against a plain forward decoding on random
// texts built from white space, ill-formed pieces and their fragments.
TEST(TrimWhiteSpace, AgreesWithForwardDecodingOnRandomBytes) {
  // Mixes complete white-space characters with their fragments, which can join up when drawn in a
  // row: C2 followed by A0 becomes U+00A0, and E2 80 followed by 80 becomes U+2000. Such joins are
  // where reading backwards could disagree with reading forwards.
  const std::vector<std::string> pieces{"a",
                                        " ",
                                        "\t",
                                        "\xc2\x85",
                                        "\xc2\xa0",
                                        "\xe1\x9a\x80",
                                        "\xe2\x80\x80",
                                        "\xe2\x80\x8a",
                                        "\xe2\x80\x8b",
                                        "\xe2\x80\xa8",
                                        "\xe2\x80\xaf",
                                        "\xe2\x81\x9f",
                                        "\xe3\x80\x80",
                                        "\xc2",
                                        "\xe2",
                                        "\xe2\x80",
                                        "\x80",
                                        "\x85",
                                        "\xa0",
                                        "\xf0",
                                        "\xf0\x9f\x98\x80",
                                        "\xe1",
                                        "\xe3",
                                        "\xed\xa0\x80",
                                        "\xff"};
  std::mt19937 rng(12345);
  // Both bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Counts pieces, not bytes; 0 gives the empty text. Short texts make it likely that the odd
  // pieces land at an end.
  std::uniform_int_distribution<std::size_t> length(0, 8);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t k = length(rng); k > 0; --k) {
      text += pieces[pick(rng)];
    }
    // Starts with the range inverted, so a text with nothing but white space leaves begin at or
    // after end and expects "". For " a " the letter sets begin to 1 and end to 2, which gives
    // "a".
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
      // Saved before utf8::next moves `i`: begin needs the start of the character and end the
      // position after it.
      const std::size_t at = i;
      if (!is_white_space(utf8::next(text, i))) {
        begin = std::min(begin, at);
        end = i;
      }
    }
    const std::string expected = begin < end ? text.substr(begin, end - begin) : "";
    ASSERT_EQ(trim_white_space(text), expected) << testing::PrintToString(text);
  }
}

struct SanitizeCase {
  std::string_view name;
  std::string input;
  std::string expected;
};

// EXPECT lets the whole table run, so one broken rule shows all the cases it affects.
void run(const std::vector<SanitizeCase>& cases) {
  for (const SanitizeCase& c : cases) {
    EXPECT_EQ(sanitize(c.input), c.expected) << c.name;
  }
}

// A pair of quotes needs two characters, so a lone quote isn't removed. A lone double quote then
// falls under the replacement rule and becomes a single one. Control characters turn into spaces,
// which is why a text made only of them ends up empty.
TEST(Sanitize, EmptyResults) {
  run({
      {"empty", "", ""},
      {"white space only", " \t\r\n \u00a0\u3000\u2028\u0085", ""},
      {"empty double quotes", "\"\"", ""},
      {"empty single quotes", "''", ""},
      {"empty backticks", "``", ""},
      {"quoted white space", "\" \t \"", ""},
      {"control characters only", "\x01\x02\x1f\x7f\u0080\u009f", ""},
      {"quoted control characters", "'\x01\x02'", ""},
      {"a lone double quote becomes a single quote", "\"", "'"},
      {"a lone single quote stays", "'", "'"},
      {"a lone backtick stays", "`", "`"},
      {"a lone quote with white space around", "  \"  ", "'"},
  });
}

// A run of white space of any kind becomes one ordinary space, even when the run is a single
// no-break space, and runs at the ends disappear.
TEST(Sanitize, CollapsesWhiteSpace) {
  run({
      {"spaces, tabs and line breaks", "  hello   \n world \t ", "hello world"},
      {"crlf", "one\r\ntwo", "one two"},
      {"vertical tab and form feed", "a\x0b\x0c b", "a b"},
      {"no-break space", "a\u00a0b", "a b"},
      {"ideographic space", "a\u3000b", "a b"},
      {"next line", "a\u0085b", "a b"},
      {"ogham space mark", "a\u1680b", "a b"},
      {"en quad to hair space", "a\u2000b\u200ac", "a b c"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a b c"},
      {"narrow no-break and medium math space", "a\u202fb\u205fc", "a b c"},
      {"zero-width space stays", "a\u200bb", "a\u200bb"},
      {"byte order mark is not white space", "\ufeffa \ufeff", "\ufeffa \ufeff"},
      {"mixed run", "a \t\u00a0\u3000\n b", "a b"},
  });
  // Puts each listed code point at the start, doubled in the middle and at the end, so a single
  // comparison covers trimming and collapsing.
  for (const char32_t c : WHITE_SPACE) {
    EXPECT_EQ(sanitize(encode(c) + "a" + encode(c) + encode(c) + "b" + encode(c)), "a b")
        << std::hex << static_cast<unsigned long>(c);
  }
}

// One pair of equal quotes is removed, after trimming but before any replacement. For a double
// quote at the start and a single one at the end, the ends differ, so both stay and the first then
// becomes single; replacing first would make them match and lose them. Likewise U+0001 isn't white
// space, so it hides the opening quote from the pair test and only later turns into a space that
// is dropped.
TEST(Sanitize, Unquotes) {
  run({
      {"double quotes", "\"hello there\"", "hello there"},
      {"single quotes", "'hello there'", "hello there"},
      {"backticks", "`hello there`", "hello there"},
      {"after trimming", " \t\"hi\"\n ", "hi"},
      {"after trimming U+0085 and U+00A0", "\u0085'hi'\u00a0", "hi"},
      {"uncovered white space is collapsed", "\"  hi   you  \"", "hi you"},
      {"mismatched pair keeps both ends", "\"hello'", "'hello'"},
      {"mismatched backtick and quote", "`hello'", "`hello'"},
      {"only the outermost pair", "\"'hi'\"", "'hi'"},
      {"only once", "''hi''", "'hi'"},
      {"quote only at the start", "\"hello", "'hello"},
      {"quote only at the end", "hello\"", "hello'"},
      {"a control character at an end blocks it", "\x01'hi'", "'hi'"},
      {"U+200B at an end blocks it", "'hi'\u200b", "'hi'\u200b"},
      {"inner double quotes become single", R"("say "hi" now")", "say 'hi' now"},
      {"two double quotes and text", "\"\"x", "''x"},
      {"ill-formed inside", "\"\xff\"", "\ufffd"},
  });
}

TEST(Sanitize, Replaces) {
  // Literals such as "a\x01" "b" are split because a hex escape takes all hex digits that follow:
  // "\x01b" would be the single character 1B. The NUL case gives its length, or the string would
  // end after "a".
  run({
      {"semicolon", "a;b", "a,b"},
      {"double quote inside", "a\"b", "a'b"},
      {"both", "say \"hi\"; bye", "say 'hi', bye"},
      {"other characters pass", "back\\slash $5 100% caf\u00e9 \u65e5\u672c \U0001F600",
       "back\\slash $5 100% caf\u00e9 \u65e5\u672c \U0001F600"},
      {"U+0001 separates words",
       "a\x01"
       "b",
       "a b"},
      {"U+0000 separates words", std::string("a\0b", 3), "a b"},
      {"U+001F",
       "a\x1f"
       "b",
       "a b"},
      {"U+007F",
       "a\x7f"
       "b",
       "a b"},
      {"U+0080", "a\u0080b", "a b"},
      {"U+0085", "a\u0085b", "a b"},
      {"U+009F", "a\u009fb", "a b"},
      {"U+00A1 is no control character", "a\u00a1b", "a\u00a1b"},
      {"control characters next to spaces", "a \x01 \x02 b", "a b"},
  });
}

// The number of replacement characters depends on how far the bytes could begin a valid sequence.
// E2 82 is a proper beginning, so it gives one; ED can't be followed by A0, so the three surrogate
// bytes give three. C0 80 isn't decoded as U+0000, so it gives two replacement characters and not
// a space.
TEST(Sanitize, IllFormedInputReadsAsReplacementCharacter) {
  run({
      {"stray byte",
       "a\xff"
       "b",
       "a\ufffd"
       "b"},
      {"stray continuation byte", "\x80", "\ufffd"},
      {"truncated sequence", "a\xe2\x82", "a\ufffd"},
      {"overlong encoding", "\xc0\xaf", "\ufffd\ufffd"},
      {"overlong NUL is not a control character",
       "a\xc0\x80"
       "b",
       "a\ufffd\ufffd"
       "b"},
      {"surrogate", "\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
      {"raw U+0085 byte",
       "a\x85"
       "b",
       "a\ufffd"
       "b"},
  });
}

TEST(Sanitize, CutsAtTheLimit) {
  const std::string letters119 = repeat("a", 119);
  const std::string letters120 = repeat("a", 120);
  // The limit of 120 applies after unquoting and collapsing. "a " sixty times and "b" is 121 code
  // points; the cut leaves a space in last place, and removing it leaves 119. So a result can be
  // shorter than the limit although there was more text.
  run({
      {"130 letters", repeat("a", 130), letters120},
      {"120 letters", letters120, letters120},
      {"119 letters, a space and more words", letters119 + " more words", letters119},
      {"119 letters and a space", letters119 + " ", letters119},
      {"118 letters, a space and a word", repeat("a", 118) + " bc", repeat("a", 118) + " b"},
      {"119 letters, a tab run and a word", letters119 + "\t\t\nb", letters119},
      {"the limit counts after collapsing", "  " + repeat("a ", 60) + "b", repeat("a ", 59) + "a"},
      {"the limit counts after unquoting", "\"" + letters120 + "\"", letters120},
      {"200 astral emoji", repeat("\U0001F600", 200), repeat("\U0001F600", 120)},
      {"two-byte letters", repeat("\u00e9", 121), repeat("\u00e9", 120)},
      {"replacement characters count as one", repeat("\xff", 200), repeat("\ufffd", 120)},
      // A flag is two code points: the cut may split it.
      {"cut splits a flag", repeat("a", 119) + "\U0001F1EB\U0001F1F7",
       repeat("a", 119) + "\U0001F1EB"},
  });
  // 120 emoji take 480 bytes, so a limit counted in bytes would fail here.
  EXPECT_EQ(count_code_points(sanitize(repeat("\U0001F600", 200))), MESSAGE_LIMIT);
}

// Each call removes at most one pair of quotes, so a second call can strip quotes that the first
// one meant to keep. Code that passes a text through sanitize twice may therefore change it.
TEST(Sanitize, IsNotIdempotentForQuotePairs) {
  EXPECT_EQ(sanitize("\"'hi there'\""), "'hi there'");
  EXPECT_EQ(sanitize(sanitize("\"'hi there'\"")), "hi there");
  EXPECT_EQ(sanitize(sanitize("\"` hi `\"")), "hi");
  EXPECT_EQ(sanitize(sanitize("plain text, once")), "plain text, once");
}

// A literal rendering of the six steps on code points, to check the one-pass version on
// random texts.
std::string reference_sanitize(std::string_view text) {
  // Decodes first, so the steps below work on code points and ill-formed bytes are already U+FFFD.
  std::u32string s;
  for (std::size_t i = 0; i < text.size();) {
    s.push_back(utf8::next(text, i));
  }
  auto trim = [](std::u32string& t) {
    std::size_t b = 0;
    while (b < t.size() && is_white_space(t[b])) {
      ++b;
    }
    std::size_t e = t.size();
    // Stopping at `b` keeps a text of only white space from running below its start; it ends with
    // an empty range.
    while (e > b && is_white_space(t[e - 1])) {
      --e;
    }
    t = t.substr(b, e - b);
  };
  trim(s); // 1
  std::string bytes;
  for (const char32_t c : s) {
    utf8::append(bytes, c);
  }
  // The size is in bytes, which is enough here: it rules out an empty `s` before front() is read.
  // A quote is one byte, so two bytes with a quote in front mean at least two code points, and
  // size() - 2 can't wrap around. A lone é has two bytes too, but it isn't a quote.
  if (bytes.size() >= 2 && (s.front() == U'"' || s.front() == U'\'' || s.front() == U'`') &&
      s.back() == s.front()) {
    s = s.substr(1, s.size() - 2); // 2
  }
  for (char32_t& c : s) { // 3
    if (c == U'"') {
      c = U'\'';
    } else if (c == U';') {
      c = U',';
    } else if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
      // Has to happen before the split below, so that a control character separates words and
      // merges with the white space around it.
      c = U' ';
    }
  }
  std::u32string joined; // 4
  std::u32string piece;
  auto flush = [&] {
    if (!piece.empty()) {
      // Spaces go only between pieces, so the joined text neither starts nor ends with one.
      if (!joined.empty()) {
        joined.push_back(U' ');
      }
      joined += piece;
      piece.clear();
    }
  };
  for (const char32_t c : s) {
    if (is_white_space(c)) {
      flush();
    } else {
      piece.push_back(c);
    }
  }
  // The last word has no white space after it to trigger the flush and would be lost without this
  // call.
  flush();
  if (joined.size() > MESSAGE_LIMIT) { // 5
    joined.resize(MESSAGE_LIMIT);
  }
  // Before the cut the text can't end in a space, so this matters only when the cut falls right
  // after one.
  while (!joined.empty() && is_white_space(joined.back())) { // 6
    joined.pop_back();
  }
  std::string out;
  for (const char32_t c : joined) {
    utf8::append(out, c);
  }
  return out;
}

TEST(Sanitize, AgreesWithTheLiteralStepsOnRandomTexts) {
  // Holds the characters that some step treats specially, near misses such as U+200B and U+FEFF,
  // and broken sequences. Neighbouring pieces can form new combinations, such as a quote pair
  // around white space.
  const std::vector<std::string> pieces{"a",
                                        "b",
                                        " ",
                                        "  ",
                                        "\t",
                                        "\n",
                                        "\"",
                                        "'",
                                        "`",
                                        ";",
                                        "\x01",
                                        "\x7f",
                                        "\u0085",
                                        "\u00a0",
                                        "\u3000",
                                        "\u200b",
                                        "\ufeff",
                                        "\U0001F600",
                                        "\xff",
                                        "\xe2\x80",
                                        "\xc0\xaf",
                                        "word",
                                        "\xe2\xe2\x80\x80"};
  std::mt19937 rng(2024);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Up to 90 pieces, some of them several code points long, so that texts can pass the limit of
  // 120 and reach the cutting steps.
  std::uniform_int_distribution<std::size_t> length(0, 90);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t k = length(rng); k > 0; --k) {
      text += pieces[pick(rng)];
    }
    ASSERT_EQ(sanitize(text), reference_sanitize(text)) << testing::PrintToString(text);
  }
}

// Uses arbitrary bytes and checks what must hold for any input: valid UTF-8, at most MESSAGE_LIMIT
// code points, no double quote or semicolon, no control characters, and single ordinary spaces
// between words only.
TEST(Sanitize, OutputKeepsItsPromises) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 5000; ++round) {
    std::string text(static_cast<std::size_t>(byte(rng)), '\0');
    for (char& c : text) {
      c = static_cast<char>(byte(rng));
    }
    const std::string out = sanitize(text);
    ASSERT_TRUE(utf8::is_valid(out));
    ASSERT_LE(count_code_points(out), MESSAGE_LIMIT);
    ASSERT_EQ(out.find_first_of("\";"), std::string::npos);
    // Starting with a space makes a leading space fail the same test as a doubled one.
    char32_t previous = U' ';
    for (std::size_t i = 0; i < out.size();) {
      const char32_t c = utf8::next(out, i);
      ASSERT_FALSE(c <= 0x1F || (c >= 0x7F && c <= 0x9F));
      ASSERT_TRUE(!is_white_space(c) || (c == U' ' && previous != U' '));
      previous = c;
    }
    // With empty output `previous` still holds its starting space, which would fail the test for a
    // trailing space.
    if (!out.empty()) {
      ASSERT_NE(previous, U' ');
    }
  }
}

// Inputs of up to 100 MB, of the shapes that make a careless version quadratic (erasing white-space
// runs one at a time, trimming the end by re-decoding from the start) or copy the whole
// text; the ctest timeout catches a slow one.
TEST(Sanitize, LargeInputsTakeLinearTime) {
  constexpr std::size_t SIZE = 100'000'000;
  {
    // Nearly the whole text is one gap of spaces, tabs and U+0001 between "a" and "b", inside a
    // pair of quotes. The control characters aren't white space at first, so the gap becomes a
    // single run only once they are replaced. The enclosing block frees the buffer before the next
    // input is built.
    std::string text(SIZE, ' ');
    for (std::size_t k = 0; k < SIZE; k += 3) {
      text[k] = k % 2 == 0 ? '\x01' : '\t';
    }
    text.front() = '"';
    text[1] = 'a';
    text[SIZE - 2] = 'b';
    text.back() = '"';
    EXPECT_EQ(sanitize(text), "a b");
  }
  {
    // Ten million three-byte spaces at the end, to be walked backwards character by character.
    const std::string text = "a" + repeat("\u3000", SIZE / 10); // 30 MB
    EXPECT_EQ(sanitize(text), "a");
  }
  {
    // Each byte decodes to a replacement character of three bytes, so converting the whole text
    // before cutting it would produce 300 MB for a result of 120 characters.
    const std::string text(SIZE, '\xff');
    EXPECT_EQ(sanitize(text), repeat("\ufffd", MESSAGE_LIMIT));
  }
}

} // namespace
} // namespace bindcore
