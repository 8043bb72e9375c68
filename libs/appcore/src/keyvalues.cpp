#include "appcore/keyvalues.hpp"

#include "bindcore/text.hpp"
#include "bindcore/text_cursor.hpp"

#include <optional>
#include <utility>

namespace appcore::keyvalues {
namespace {

using bindcore::json::Error;

// Deeper texts are refused rather than risking the stack of the recursive reader; the
// game's files nest two levels.
constexpr int MAX_DEPTH = 128;

class Reader : bindcore::json::TextCursor {
public:
  Reader(std::string_view text, Escapes escapes) : TextCursor(text), m_escapes(escapes) {}

  tl::expected<std::vector<Entry>, Error> read_document() {
    if (m_text.starts_with(bindcore::text::UTF8_BOM)) {
      // Columns count from after the mark, as an editor shows them.
      skip_prefix(bindcore::text::UTF8_BOM.size());
    }
    std::vector<Entry> entries;
    for (;;) {
      if (auto fault = skip_space()) {
        return tl::unexpected(std::move(*fault));
      }
      if (at_end()) {
        return entries;
      }
      if (peek() == '}') {
        return tl::unexpected(peek_error("unexpected `}`"));
      }
      Entry entry;
      if (auto fault = read_entry(entry, MAX_DEPTH)) {
        return tl::unexpected(std::move(*fault));
      }
      entries.push_back(std::move(entry));
    }
  }

private:
  using Fault = std::optional<Error>;

  // White space and `//` comments, which run to the end of their line. A lone `/` starts
  // nothing the game writes.
  Fault skip_space() {
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        advance();
      } else if (c == '/' && m_text.substr(m_pos).starts_with("//")) {
        while (!at_end() && peek() != '\n') {
          advance();
        }
      } else if (c == '/') {
        return peek_error("expected a quoted string");
      } else {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // A key, then its quoted value or its block. Called at a byte that is neither space nor
  // the end of the text.
  Fault read_entry(Entry& out, int depth) {
    if (auto fault = read_string(out.key)) {
      return fault;
    }
    if (auto fault = skip_space()) {
      return fault;
    }
    if (at_end()) {
      return error("EOF while parsing a value");
    }
    if (peek() == '"') {
      return read_string(out.value);
    }
    if (peek() != '{') {
      return peek_error("expected a value or `{`");
    }
    if (depth == 0) {
      return peek_error("nested too deeply");
    }
    advance();
    out.is_block = true;
    return read_block(out.block, depth - 1);
  }

  // The entries after a `{`, up to and including its `}`.
  Fault read_block(std::vector<Entry>& out, int depth) {
    for (;;) {
      if (auto fault = skip_space()) {
        return fault;
      }
      if (at_end()) {
        return error("EOF while parsing a block");
      }
      if (peek() == '}') {
        advance();
        return std::nullopt;
      }
      Entry entry;
      if (auto fault = read_entry(entry, depth)) {
        return fault;
      }
      out.push_back(std::move(entry));
    }
  }

  Fault read_string(std::string& out) {
    if (peek() != '"') {
      return peek_error("expected a quoted string");
    }
    advance();
    for (;;) {
      if (at_end()) {
        return error("EOF while parsing a string");
      }
      char c = peek();
      if (c == '"') {
        advance();
        return std::nullopt;
      }
      if (c == '\\' && m_escapes == Escapes::on) {
        advance();
        if (at_end()) {
          return error("EOF while parsing a string");
        }
        c = peek();
      }
      // The game writes every token on its line: a string that runs on is a quote missing,
      // better reported here than at the end of the file.
      if (c == '\n' || c == '\r') {
        return peek_error("line break in a string");
      }
      out.push_back(c);
      advance();
    }
  }

  Escapes m_escapes;
};

} // namespace

tl::expected<std::vector<Entry>, Error> parse(std::string_view text, Escapes escapes) {
  return Reader(text, escapes).read_document();
}

} // namespace appcore::keyvalues
