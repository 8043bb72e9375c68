#include "bindcore/sanitize.hpp"

#include "bindcore/utf8.hpp"

namespace bindcore {
namespace {

// The length in bytes of the last code point of `text` when it is white space, else 0.
// Reading backwards is safe even in ill-formed text: the forward decoder (utf8::next) starts
// a code point at every byte that is not a continuation byte and decodes a well-formed
// sequence as itself, so a well-formed sequence that ends `text` is its last code point.
// White space has no four-byte encodings.
[[nodiscard]] std::size_t trailing_white_space(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const auto last = static_cast<unsigned char>(text.back());
  if (last < 0x80) {
    return is_white_space(last) ? 1 : 0;
  }
  for (std::size_t len = 2; len <= 3 && len <= text.size(); ++len) {
    std::size_t at = text.size() - len;
    if (utf8::sequence_length(text, at) == len) {
      return is_white_space(utf8::next(text, at)) ? len : 0;
    }
  }
  return 0;
}

// utf8::next with a shortcut for ASCII, which is most of what passes here.
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  return utf8::next(text, i);
}

[[nodiscard]] bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

[[nodiscard]] bool is_quote(char c) {
  return c == '"' || c == '\'' || c == '`';
}

} // namespace

bool is_white_space(char32_t c) {
  switch (c) {
  case 0x0009:
  case 0x000A:
  case 0x000B:
  case 0x000C:
  case 0x000D:
  case 0x0020:
  case 0x0085:
  case 0x00A0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t i = begin;
    if (!is_white_space(next_code_point(text, i))) {
      break;
    }
    begin = i;
  }
  std::string_view rest = text.substr(begin);
  for (std::size_t len = trailing_white_space(rest); len > 0; len = trailing_white_space(rest)) {
    rest.remove_suffix(len);
  }
  return rest;
}

std::string sanitize(std::string_view text) {
  // Step 1: trim.
  std::string_view rest = trim_white_space(text);

  // Step 2: unquote one matching pair. An ASCII byte always decodes as itself, so comparing
  // the first and the last byte compares the first and the last code point.
  if (rest.size() >= 2 && is_quote(rest.front()) && rest.back() == rest.front()) {
    rest = rest.substr(1, rest.size() - 2);
  }

  // Steps 3 to 6 in one pass. A space is written only between two non-white-space code
  // points and only when the code point after it fits as well: a cut right after a space
  // (step 5) leaves a trailing space that step 6 would remove anyway.
  std::string out;
  std::size_t count = 0; // code points in `out`
  bool space_pending = false;
  for (std::size_t i = 0; i < rest.size() && count < MESSAGE_LIMIT;) {
    char32_t c = next_code_point(rest, i);
    if (c == U'"') {
      c = U'\'';
    } else if (c == U';') {
      c = U',';
    } else if (is_control(c)) {
      c = U' ';
    }
    if (is_white_space(c)) {
      space_pending = count > 0;
      continue;
    }
    if (space_pending) {
      if (count + 2 > MESSAGE_LIMIT) {
        break;
      }
      out.push_back(' ');
      ++count;
      space_pending = false;
    }
    utf8::append(out, c);
    ++count;
  }
  return out;
}

} // namespace bindcore
