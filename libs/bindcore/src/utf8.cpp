/*
 * Measures, decodes, checks, repairs and writes UTF-8. The reading side rests on one scan that
 * counts how many bytes from an index fit together; a sequence is well formed when that count
 * equals the length its first byte calls for. Callers then step on by the full length, or past the
 * bad prefix, so each step moves at least one byte and their loops end. An index passed in must
 * lie inside the text.
 */
#include "bindcore/utf8.hpp"

namespace bindcore::utf8 {
namespace {

[[nodiscard]] unsigned char byte_at(std::string_view text, std::size_t i) {
  // char may be signed, and then bytes from 0x80 up would compare as negative numbers in the range
  // checks.
  return static_cast<unsigned char>(text[i]);
}

[[nodiscard]] bool is_continuation(unsigned char b) {
  return (b & 0xC0U) == 0x80U;
}

// Length of the maximal prefix of an ill-formed sequence, as the Unicode standard's
// "substitution of maximal subparts" practice counts it: at least one byte.
[[nodiscard]] std::size_t bad_prefix_length(std::string_view text, std::size_t i) {
  const unsigned char lead = byte_at(text, i);
  std::size_t need = 0;
  // The second byte has a narrower range after some first bytes: after E0 and F0 it shuts out
  // overlong forms, after ED the surrogates, and after F4 anything above 0x10FFFF. C0 and C1 could
  // only start overlong forms, so they fall to the last branch.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    lo = lead == 0xE0 ? 0xA0 : 0x80;
    hi = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    lo = lead == 0xF0 ? 0x90 : 0x80;
    hi = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 1;
  }
  std::size_t len = 1;
  // E2 82 followed by 41 gives 2, since the 41 does not continue the sequence; ED A0 80 gives 1,
  // since A0 is above the 9F allowed there. A well-formed sequence gives its full length, which
  // sequence_length relies on.
  for (std::size_t k = 0; k < need && i + len < text.size(); ++k) {
    const unsigned char b = byte_at(text, i + len);
    if (k == 0 ? (b < lo || b > hi) : !is_continuation(b)) {
      break;
    }
    ++len;
  }
  return len;
}

} // namespace

std::size_t sequence_length(std::string_view text, std::size_t i) {
  const unsigned char lead = byte_at(text, i);
  if (lead < 0x80) {
    return 1;
  }
  const std::size_t len = bad_prefix_length(text, i);
  // A byte that cannot start a sequence, such as 80 or FF, has a count of 1, which matches none of
  // these lengths, so the result is 0.
  const std::size_t full = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return len == full ? len : 0;
}

char32_t next(std::string_view text, std::size_t& i) {
  const unsigned char lead = byte_at(text, i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  const std::size_t len = sequence_length(text, i);
  if (len == 0) {
    i += bad_prefix_length(text, i);
    return REPLACEMENT;
  }
  // The first byte gives its low bits and each later byte six more: E2 82 AC goes from 0x2 to 0x82
  // to 0x20AC.
  char32_t cp = len == 2 ? (lead & 0x1FU) : len == 3 ? (lead & 0x0FU) : (lead & 0x07U);
  for (std::size_t k = 1; k < len; ++k) {
    cp = (cp << 6U) | (byte_at(text, i + k) & 0x3FU);
  }
  i += len;
  return cp;
}

bool is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = sequence_length(text, i);
    if (len == 0) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string to_valid_lossy(std::string_view text) {
  std::string out;
  // Exact for well-formed text; replacements can make the result longer.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = sequence_length(text, i);
    if (len == 0) {
      i += bad_prefix_length(text, i);
      append(out, REPLACEMENT);
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Picks the shortest form by range: 0xE9 becomes C3 A9. Surrogates and values above 0x10FFFF are
// not checked for, so the caller must not pass them.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (cp >> 6U)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0U | (cp >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (cp >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  }
}

} // namespace bindcore::utf8
