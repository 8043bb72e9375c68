// The JSON writer: compact, or pretty with two-space indentation.

#include "bindcore/json.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace bindcore::json {
namespace {

// to_chars without a precision gives the fewest digits that read back as the same T, so the type
// matters: a float must not be widened before it gets here. JSON has no infinity or NaN, so those
// are written as null.
template <class T>
std::string shortest(T value) {
  if (!std::isfinite(value)) {
    return "null";
  }
  std::array<char, 64> buf{};
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  std::string out(buf.data(), result.ptr);
  // A whole number keeps a fractional part, so it reads back as a float everywhere.
  if (out.find_first_of(".e") == std::string::npos) {
    out += ".0";
  }
  return out;
}

void write_string(std::string& out, std::string_view s) {
  static constexpr std::string_view HEX = "0123456789abcdef";
  out.push_back('"');
  // run is the start of the bytes not yet copied. Plain bytes only move i on, and the whole
  // stretch is appended when a byte needs an escape or the string ends.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += "\\u00";
      out.push_back(HEX[c >> 4U]);
      out.push_back(HEX[c & 0xFU]);
    }
  }
  out.append(s.substr(run));
  out.push_back('"');
}

// Writes from the converted value and not from the text the reader kept, so 1.50 is written back
// as 1.5 and 1e2 as 100.0.
void write_number(std::string& out, const Number& n) {
  // Enough for any 64-bit integer, which takes at most 20 characters with its sign, so the
  // to_chars results below need no check.
  std::array<char, 32> buf{};
  switch (n.kind) {
  case Number::Kind::unsigned_int:
    out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), n.u).ptr);
    return;
  case Number::Kind::negative_int:
    out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), n.i).ptr);
    return;
  case Number::Kind::floating:
    out += n.single ? format_f32(static_cast<float>(n.d)) : format_f64(n.d);
    return;
  }
}

// Appends a tree of values to one string by recursion: value calls array or object, which call
// value for what they hold. depth serves only the indentation and does not limit the nesting.
class Writer {
public:
  Writer(std::string& out, Style style) : m_out(out), m_pretty(style == Style::pretty) {}

  void value(const Value& v, std::size_t depth) {
    switch (v.kind()) {
    case Value::Kind::null:
      m_out += "null";
      return;
    case Value::Kind::boolean:
      m_out += v.as_bool() ? "true" : "false";
      return;
    case Value::Kind::number:
      write_number(m_out, v.as_number());
      return;
    case Value::Kind::string:
      write_string(m_out, v.as_string());
      return;
    case Value::Kind::array:
      array(v.as_array(), depth);
      return;
    case Value::Kind::object:
      object(v.as_object(), depth);
      return;
    }
  }

private:
  void array(const Array& items, std::size_t depth) {
    // Without this, the pretty style would put a line break between the two brackets.
    if (items.empty()) {
      m_out += "[]";
      return;
    }
    m_out.push_back('[');
    for (std::size_t k = 0; k < items.size(); ++k) {
      separator(k, depth + 1);
      value(items[k], depth + 1);
    }
    close(']', depth);
  }

  void object(const Object& members, std::size_t depth) {
    if (members.empty()) {
      m_out += "{}";
      return;
    }
    m_out.push_back('{');
    for (std::size_t k = 0; k < members.size(); ++k) {
      separator(k, depth + 1);
      write_string(m_out, members[k].name);
      m_out += m_pretty ? ": " : ":";
      value(members[k].value, depth + 1);
    }
    close('}', depth);
  }

  // Runs before each element, the first included, so the comma goes in front of all but the first
  // and none is left at the end.
  void separator(std::size_t index, std::size_t depth) {
    if (index > 0) {
      m_out.push_back(',');
    }
    new_line(depth);
  }

  // depth is that of the container and not of its elements, so the bracket lines up with the line
  // that opened it.
  void close(char bracket, std::size_t depth) {
    new_line(depth);
    m_out.push_back(bracket);
  }

  void new_line(std::size_t depth) {
    if (m_pretty) {
      m_out.push_back('\n');
      m_out.append(depth * 2, ' ');
    }
  }

  // Held by reference, so the string must outlive the Writer.
  std::string& m_out;
  bool m_pretty;
};

} // namespace

std::string format_f32(float f) {
  return shortest(f);
}
std::string format_f64(double d) {
  return shortest(d);
}

std::string write(const Value& value, Style style) {
  std::string out;
  Writer(out, style).value(value, 0);
  return out;
}

} // namespace bindcore::json
