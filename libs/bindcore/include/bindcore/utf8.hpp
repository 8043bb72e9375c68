#pragma once

// Small UTF-8 helpers shared by the readers and the sanitizer. Code points are the unit of
// every character count in the program.

#include <cstddef>
#include <string>
#include <string_view>

namespace bindcore::utf8 {

inline constexpr char32_t REPLACEMENT = U'\uFFFD';

// Decodes the code point at `text[i]` and advances `i` past it. A byte that does not start
// a well-formed sequence (overlong, surrogate, above U+10FFFF, cut short) decodes as
// U+FFFD and advances by one byte, or by the length of the maximal bad prefix.
[[nodiscard]] char32_t next(std::string_view text, std::size_t& i);

// The length in bytes of the well-formed sequence at `text[i]`, or 0 when there is none.
[[nodiscard]] std::size_t sequence_length(std::string_view text, std::size_t i);

[[nodiscard]] bool is_valid(std::string_view text);

// `text` with each ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_lossy(std::string_view text);

void append(std::string& out, char32_t cp);

} // namespace bindcore::utf8
