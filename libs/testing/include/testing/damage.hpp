#pragma once

// Damaged copies of a healthy text, for the tests of the readers of outside files: each
// damage made from the same whole file, so a table shows what each one costs.
//
//   damaged(whole, "\"1\"", "\"1\" [$WIN32]")   // the first "1" followed by a condition
//   with_line_ends(whole, "\r")                 // every line feed a lone carriage return

#include <stdexcept>
#include <string>
#include <string_view>

namespace testing_support {

// `text` with its first `part` replaced; throws when `part` is not there (a test fault).
[[nodiscard]] inline std::string damaged(std::string text, std::string_view part,
                                         std::string_view replacement) {
  const std::size_t at = text.find(part);
  if (at == std::string::npos) {
    throw std::logic_error("no \"" + std::string(part) + "\" in the text to damage");
  }
  return text.replace(at, part.size(), replacement);
}

// `text` with every line feed written as `end`.
[[nodiscard]] inline std::string with_line_ends(std::string_view text, std::string_view end) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += end;
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace testing_support
