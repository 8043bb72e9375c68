#include "appcore/keyvalues.hpp"

#include "bindcore/text.hpp"

#include <array>
#include <utility>

namespace appcore::keyvalues {
namespace {

using bindcore::json::Error;
using bindcore::json::Position;

// Deeper blocks are skipped rather than risking the stack of the recursive reader; the
// game's files nest two levels.
constexpr int MAX_DEPTH = 128;

// The directives that pull another file in, which the reader does not follow.
constexpr std::array<std::string_view, 2> DIRECTIVES{"#base", "#include"};

bool is_line_end(char c) {
  return c == '\n' || c == '\r';
}

// White space as the game's reader counts it (C's isspace).
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || is_line_end(c);
}

struct Token {
  enum class Kind { end, string, word, condition, open, close, broken };
  Kind kind = Kind::end;
  std::string text;
  // Its first byte, the column counting that byte; for `end`, the end of the text.
  Position at;
  std::optional<Error> fault; // why a string broke
};

class Reader {
public:
  Reader(std::string_view text, Escapes escapes) : m_text(text), m_escapes(escapes) {
    if (m_text.starts_with(bindcore::text::UTF8_BOM)) {
      // Columns count from after the mark, as an editor shows them.
      m_pos = bindcore::text::UTF8_BOM.size();
      m_line_start = m_pos;
    }
  }

  Document read_document() {
    Document document;
    read_entries(document.entries, MAX_DEPTH, false);
    document.skipped = std::move(m_skipped);
    return document;
  }

private:
  using Kind = Token::Kind;

  // The entries up to the `}` that closes their block (`in_block`), or up to the end.
  void read_entries(std::vector<Entry>& out, int depth, bool in_block) {
    for (;;) {
      Token token = next();
      switch (token.kind) {
      case Kind::end:
        if (in_block) {
          skip(Error{"EOF while parsing a block", token.at});
        }
        return;
      case Kind::close:
        if (in_block) {
          return;
        }
        skip(Error{"unexpected `}`", token.at});
        break;
      case Kind::open:
        skip(Error{"unexpected `{`", token.at});
        skip_block();
        break;
      case Kind::condition:
        skip(Error{"a condition without an entry", token.at});
        break;
      case Kind::broken:
        skip(std::move(*token.fault));
        break;
      case Kind::string:
      case Kind::word:
        if (is_directive(token.text)) {
          skip_directive(token);
        } else {
          read_entry(std::move(token), out, depth);
        }
        break;
      }
    }
  }

  // The rest of the entry whose key is `key`: its value, or its block.
  void read_entry(Token key, std::vector<Entry>& out, int depth) {
    Token token = next();
    if (token.kind == Kind::condition) {
      token = next();
    }
    if (token.kind == Kind::end) {
      skip(Error{"EOF while parsing a value", token.at});
      return;
    }
    if (token.kind == Kind::open) {
      if (depth == 0) {
        skip(Error{"nested too deeply", token.at});
        skip_block();
        return;
      }
      Entry entry{std::move(key.text), true, {}, {}};
      read_entries(entry.block, depth - 1, true);
      out.push_back(std::move(entry));
      return;
    }
    const bool is_value = token.kind == Kind::string || token.kind == Kind::word;
    if (token.at.line != key.at.line || !(is_value || token.kind == Kind::broken)) {
      // What comes next starts the next entry.
      skip(Error{"a key without a value", key.at});
      m_ahead = std::move(token);
      return;
    }
    if (token.kind == Kind::broken) {
      skip(std::move(*token.fault));
      return;
    }
    if (peek().kind == Kind::condition) {
      (void)next();
    }
    out.push_back(Entry{std::move(key.text), false, std::move(token.text), {}});
  }

  static bool is_directive(std::string_view text) {
    for (const std::string_view directive : DIRECTIVES) {
      if (bindcore::text::equal_no_case(text, directive)) {
        return true;
      }
    }
    return false;
  }

  // `#base "file"`: the directive and the name after it on its line.
  void skip_directive(const Token& directive) {
    skip(Error{"`" + bindcore::text::lower_ascii(directive.text) + "` not followed", directive.at});
    const Token& name = peek();
    if ((name.kind == Kind::string || name.kind == Kind::word) &&
        name.at.line == directive.at.line) {
      (void)next();
    }
  }

  // Drops what follows a `{` up to the `}` that closes it, or up to the end.
  void skip_block() {
    for (std::size_t open = 1; open > 0;) {
      const Token token = next();
      if (token.kind == Kind::end) {
        return;
      }
      if (token.kind == Kind::open) {
        ++open;
      } else if (token.kind == Kind::close) {
        --open;
      }
    }
  }

  void skip(Error fault) {
    // The end of a text cut short is met by every block still open: one fault.
    if (m_skipped && fault.at == m_last_fault) {
      return;
    }
    m_last_fault = fault.at;
    if (m_skipped) {
      ++m_skipped->count;
    } else {
      m_skipped = Skipped{std::move(fault), 1};
    }
  }

  // ---- tokens ----

  const Token& peek() {
    if (!m_ahead) {
      m_ahead = next();
    }
    return *m_ahead;
  }

  Token next() {
    if (m_ahead) {
      Token token = std::move(*m_ahead);
      m_ahead.reset();
      return token;
    }
    skip_space();
    Token token;
    if (at_end()) {
      token.at = here();
      return token;
    }
    token.at = Position{m_line, m_pos + 1 - m_line_start};
    const char c = m_text[m_pos];
    if (c == '{' || c == '}') {
      token.kind = c == '{' ? Kind::open : Kind::close;
      advance();
    } else if (c == '"') {
      read_string(token);
    } else {
      while (!at_end() && !is_space(m_text[m_pos]) && m_text[m_pos] != '"' &&
             m_text[m_pos] != '{' && m_text[m_pos] != '}') {
        token.text.push_back(m_text[m_pos]);
        advance();
      }
      const bool bracketed = token.text.starts_with('[') && token.text.ends_with(']');
      token.kind = bracketed ? Kind::condition : Kind::word;
    }
    return token;
  }

  // White space and `//` comments, which run to the end of their line.
  void skip_space() {
    while (!at_end()) {
      if (is_space(m_text[m_pos])) {
        advance();
      } else if (m_text.substr(m_pos).starts_with("//")) {
        while (!at_end() && !is_line_end(m_text[m_pos])) {
          advance();
        }
      } else {
        return;
      }
    }
  }

  // A quoted string from its opening quote. One that breaks is left behind its line end, so
  // reading goes on at the next line.
  void read_string(Token& token) {
    const auto broken = [&token](Error fault) {
      token.kind = Kind::broken;
      token.fault = std::move(fault);
    };
    advance();
    for (;;) {
      if (at_end()) {
        return broken(Error{"EOF while parsing a string", here()});
      }
      char c = m_text[m_pos];
      if (c == '"') {
        advance();
        token.kind = Kind::string;
        return;
      }
      if (c == '\\' && m_escapes == Escapes::on) {
        advance();
        if (at_end()) {
          return broken(Error{"EOF while parsing a string", here()});
        }
        c = m_text[m_pos];
      }
      if (is_line_end(c)) {
        broken(Error{"line break in a string", Position{m_line, m_pos + 1 - m_line_start}});
        advance();
        if (c == '\r' && !at_end() && m_text[m_pos] == '\n') {
          advance();
        }
        skip_rest_of_string();
        return;
      }
      token.text.push_back(c);
      advance();
    }
  }

  // After a string broken by a line end: a next line with an odd number of quotes holds the
  // rest of that string, up to its first quote, which goes with it. Read as tokens, its words
  // would become entries of their own. A line with an even number is a line of its own (the
  // string's closing quote was left out).
  void skip_rest_of_string() {
    std::size_t quotes = 0;
    std::optional<std::size_t> first;
    for (std::size_t i = m_pos; i < m_text.size() && !is_line_end(m_text[i]); ++i) {
      if (m_text[i] == '\\' && m_escapes == Escapes::on && i + 1 < m_text.size() &&
          !is_line_end(m_text[i + 1])) {
        ++i;
      } else if (m_text[i] == '"') {
        first = first.value_or(i);
        ++quotes;
      }
    }
    if (quotes % 2 == 1) {
      while (m_pos <= *first) {
        advance();
      }
    }
  }

  [[nodiscard]] bool at_end() const { return m_pos >= m_text.size(); }
  [[nodiscard]] Position here() const { return {m_line, m_pos - m_line_start}; }

  // Consumes one byte. A line feed, or a carriage return not followed by one, ends the line.
  void advance() {
    const char c = m_text[m_pos++];
    if (c == '\n' || (c == '\r' && (at_end() || m_text[m_pos] != '\n'))) {
      ++m_line;
      m_line_start = m_pos;
    }
  }

  std::string_view m_text;
  Escapes m_escapes;
  std::size_t m_pos = 0;
  std::size_t m_line = 1;
  std::size_t m_line_start = 0;
  std::optional<Token> m_ahead;
  std::optional<Skipped> m_skipped;
  std::optional<Position> m_last_fault;
};

} // namespace

std::string Skipped::to_string() const {
  std::string text = first.to_string();
  if (count > 1) {
    const std::size_t more = count - 1;
    text += ", and " + std::to_string(more) + (more == 1 ? " more fault" : " more faults");
  }
  return text;
}

Document read(std::string_view text, Escapes escapes) {
  return Reader(text, escapes).read_document();
}

} // namespace appcore::keyvalues
