#pragma once

// Byte-level text helpers for the formats the program reads (KeyValues, HTTP heads, cfg
// lines), where only ASCII carries meaning: bytes above 0x7F pass through untouched, so UTF-8
// text stays as it was.
//
//   text::equal_no_case("MostRecent", "mostrecent")  // true
//   text::trim(" \tkp_1\r\n")                       // "kp_1"

#include <algorithm>
#include <string>
#include <string_view>

namespace bindcore::text {

// The UTF-8 byte order mark, which some Windows editors write at the start of a text file.
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// ASCII white space as the web's standards count it: space, tab, line feed, form feed and
// carriage return (not the vertical tab).
inline constexpr std::string_view ASCII_WHITE_SPACE = " \t\n\f\r";

[[nodiscard]] constexpr char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A to Z made a to z, and nothing else changed.
[[nodiscard]] inline std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = lower_ascii(c);
  }
  return out;
}

// Whether `a` and `b` are the same text, ASCII case aside.
[[nodiscard]] constexpr bool equal_no_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower_ascii(x) == lower_ascii(y);
         });
}

[[nodiscard]] constexpr bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_no_case(text.substr(0, prefix.size()), prefix);
}

// `text` without the bytes of `blanks` at its start and at its end.
[[nodiscard]] constexpr std::string_view trim(std::string_view text,
                                              std::string_view blanks = ASCII_WHITE_SPACE) {
  const std::size_t start = std::min(text.find_first_not_of(blanks), text.size());
  return text.substr(start, text.find_last_not_of(blanks) + 1 - start);
}

} // namespace bindcore::text
