#pragma once

// The place in a text that the project's strict JSON reader keeps while it reads byte by
// byte, and its faults at it: "{fault} at line {l} column {c}".

#include "bindcore/json.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace bindcore::json {

class TextCursor {
public:
  explicit TextCursor(std::string_view text) : m_text(text) {}

protected:
  [[nodiscard]] bool at_end() const { return m_pos >= m_text.size(); }
  // The next byte; only when not at_end().
  [[nodiscard]] char peek() const { return m_text[m_pos]; }

  [[nodiscard]] Position here() const { return {m_line, m_pos - m_line_start}; }

  // A fault at the current position: what has been consumed so far.
  [[nodiscard]] Error error(std::string fault) const { return {std::move(fault), here()}; }

  // A fault about the next, unconsumed byte: the column counts that byte.
  [[nodiscard]] Error peek_error(std::string fault) const {
    return {std::move(fault), Position{m_line, m_pos + 1 - m_line_start}};
  }

  // Consumes one byte; a line feed starts the next line.
  void advance() {
    if (m_text[m_pos] == '\n') {
      ++m_line;
      m_line_start = m_pos + 1;
    }
    ++m_pos;
  }

  // Skips `count` bytes at the start of the text (a byte order mark) so that columns count
  // from after them.
  void skip_prefix(std::size_t count) {
    m_pos = count;
    m_line_start = count;
  }

  std::string_view m_text;
  std::size_t m_pos = 0;

private:
  std::size_t m_line = 1;
  std::size_t m_line_start = 0;
};

} // namespace bindcore::json
