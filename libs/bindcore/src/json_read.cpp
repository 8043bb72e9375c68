// The strict JSON reader: text to `Value`, with line and column for every fault.

#include "bindcore/json.hpp"
#include "bindcore/text_cursor.hpp"
#include "bindcore/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace bindcore::json {
namespace {

// Deeper texts are refused rather than risking the stack of the recursive reader.
constexpr int MAX_DEPTH = 128;

// For a well-formed number too large or too small for a double: whether it is the large kind.
// Its decimal exponent (position of the first non-zero digit, plus the written exponent)
// decides; the digits are not converted.
bool is_above_one(std::string_view number) {
  // Without an exponent e is npos, and substr then takes the whole number as the mantissa.
  const std::size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
      digits.remove_prefix(1);
    }
    for (const char c : digits) {
      // Capped at each step, so an exponent with hundreds of digits cannot overflow: the largest
      // value before the cap is about ten thousand million, which fits in a long long.
      exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    }
    exponent = negative ? -exponent : exponent;
  }
  // The sign is dropped first so that the indices below count digits only.
  std::string digits(mantissa.substr(mantissa.front() == '-' ? 1 : 0));
  // The count of digits before the point, taken before the point is erased. Without a point it is
  // the count of all the digits.
  const std::size_t point = std::min(digits.find('.'), digits.size());
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const std::size_t first = digits.find_first_not_of('0');
  // Zero stays zero whatever its exponent, so it is not the large kind.
  if (first == std::string::npos) {
    return false;
  }
  // The value is d.ddd times ten to this power.
  return static_cast<long long>(point) - static_cast<long long>(first) - 1 + exponent >= 0;
}

// A recursive descent reader over one cursor. The methods that return a Fault give nullopt on
// success and leave the cursor just past what they read; a fault is handed straight up to
// read_document, so nothing is read after the first one. read_value picks a method by the first
// byte, and read_array and read_object call it again for what they hold.
class Reader : TextCursor {
public:
  explicit Reader(std::string_view text) : TextCursor(text) {}

  // Reads exactly one value with white space allowed on both sides. Text that is empty or all
  // white space gets its fault from read_value, which finds the cursor at the end.
  tl::expected<Value, Error> read_document() {
    skip_white_space();
    Value value;
    if (auto fault = read_value(value, MAX_DEPTH)) {
      return tl::unexpected(std::move(*fault));
    }
    skip_white_space();
    if (m_pos < m_text.size()) {
      return tl::unexpected(peek_error("trailing characters"));
    }
    return value;
  }

private:
  using Fault = std::optional<Error>;

  void skip_white_space() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        return;
      }
      advance();
    }
  }

  // The caller skips white space first, since the start position is taken where the cursor stands.
  // depth is how many more levels of arrays and objects may open from here. The null case leaves
  // out as it was passed in, so callers hand over a newly constructed Value.
  Fault read_value(Value& out, int depth) {
    if (at_end()) {
      return error("EOF while parsing a value");
    }
    const Position start = here();
    Fault fault;
    switch (peek()) {
    case 'n':
      fault = read_literal("null");
      break;
    case 't':
      fault = read_literal("true");
      if (!fault) {
        out = Value::boolean(true);
      }
      break;
    case 'f':
      fault = read_literal("false");
      if (!fault) {
        out = Value::boolean(false);
      }
      break;
    case '"': {
      advance();
      std::string s;
      fault = read_string_body(s);
      if (!fault) {
        out = Value::string(std::move(s));
      }
      break;
    }
    case '[':
      fault = read_array(out, depth);
      break;
    case '{':
      fault = read_object(out, depth);
      break;
    default:
      // Only a minus or a digit can open a number, so +1 and .5 are refused as no value at all.
      if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
        Number n;
        fault = read_number(n);
        if (!fault) {
          out = Value::number(std::move(n));
        }
      } else {
        fault = peek_error("expected value");
      }
    }
    if (fault) {
      return fault;
    }
    // The positions are set last because the assignments above replace the whole Value. The range
    // runs from the first byte of the value, its quote or bracket included, to just past its last.
    out.start = start;
    out.end = here();
    return std::nullopt;
  }

  // Checks the letters of word and nothing after them. For nullx this succeeds, and the x is then
  // refused by whoever reads on: read_document as trailing characters, an array or object as a
  // missing comma or bracket.
  Fault read_literal(std::string_view word) {
    for (const char expected : word) {
      if (at_end()) {
        return error("EOF while parsing a value");
      }
      const char c = peek();
      advance();
      if (c != expected) {
        return error("expected ident");
      }
    }
    return std::nullopt;
  }

  // Works in two stages: the cursor first walks the JSON grammar, which is narrower than what
  // from_chars accepts, and only then is the accepted text converted. The caller has already seen
  // a minus or a digit, so the first peek needs no check for the end.
  Fault read_number(Number& out) {
    const std::size_t begin = m_pos;
    bool negative = false;
    bool integral = true;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (at_end()) {
      return error("EOF while parsing a value");
    }
    // A leading zero must be the whole integer part: 0 and 0.5 pass, 01 does not.
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') {
        return peek_error("invalid number");
      }
    } else if (peek() >= '1' && peek() <= '9') {
      skip_digits();
    } else {
      return peek_error("invalid number");
    }
    if (!at_end() && peek() == '.') {
      // The spelling decides the kind, not the value: 1.0 and 1e2 are floating even though they
      // are whole.
      integral = false;
      advance();
      if (auto fault = require_digits()) {
        return fault;
      }
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        advance();
      }
      if (auto fault = require_digits()) {
        return fault;
      }
    }
    // The number is kept as it was written. first and last point into this string, so it must not
    // change until the conversions below are done.
    out.text = std::string(m_text.substr(begin, m_pos - begin));
    const char* first = out.text.data();
    const char* last = first + out.text.size();
    if (integral) {
      if (negative) {
        std::int64_t i = 0;
        // from_chars reports a range error for a value below -9223372036854775808, and such a
        // number goes on to the conversion to double.
        if (std::from_chars(first, last, i).ec == std::errc{}) {
          out.kind = Number::Kind::negative_int;
          out.i = i;
          out.d = static_cast<double>(i);
          return std::nullopt;
        }
      } else {
        std::uint64_t u = 0;
        // The largest value that stays an integer is 18446744073709551615; one more and it falls
        // through to the double.
        if (std::from_chars(first, last, u).ec == std::errc{}) {
          out.kind = Number::Kind::unsigned_int;
          out.u = u;
          out.d = static_cast<double>(u);
          return std::nullopt;
        }
      }
      // Too large for 64 bits: kept as a float, as other readers do.
    }
    double d = 0;
    const auto result = std::from_chars(first, last, d);
    // from_chars gives this same code for overflow and for underflow and leaves d unchanged, so
    // is_above_one has to tell them apart: 1e400 is a fault, while 1e-400 becomes zero with its
    // sign kept.
    if (result.ec == std::errc::result_out_of_range) {
      if (is_above_one(out.text)) {
        return error("number out of range");
      }
      d = negative ? -0.0 : 0.0; // below the smallest subnormal: rounds to zero
    }
    out.kind = Number::Kind::floating;
    out.d = d;
    return std::nullopt;
  }

  void skip_digits() {
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      advance();
    }
  }

  // At least one digit must follow a point or an exponent mark, so a text ending in 1. or 1e+ is
  // cut short and 1.x is an invalid number.
  Fault require_digits() {
    if (at_end()) {
      return error("EOF while parsing a value");
    }
    if (peek() < '0' || peek() > '9') {
      return peek_error("invalid number");
    }
    skip_digits();
    return std::nullopt;
  }

  // Reads the rest of a string after its opening quote, up to and including the closing one.
  Fault read_string_body(std::string& out) {
    // Each turn copies one run of plain ASCII and then deals with the single thing that stopped
    // it: the end of the text, the closing quote, a control character, a multi-byte sequence or an
    // escape.
    while (true) {
      // Copy the plain run in one go.
      const std::size_t run = m_pos;
      while (!at_end()) {
        const auto c = static_cast<unsigned char>(peek());
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
          break;
        }
        ++m_pos; // no line feed can be in the run
      }
      out.append(m_text.substr(run, m_pos - run));
      if (at_end()) {
        return error("EOF while parsing a string");
      }
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return std::nullopt;
      }
      // A raw line feed or tab inside a string is refused; it has to be written as an escape. The
      // byte 0x7F is above this range and passes as plain text.
      if (c < 0x20) {
        return peek_error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c >= 0x80) {
        const std::size_t len = utf8::sequence_length(m_text, m_pos);
        // A length of zero means the bytes here are not well-formed UTF-8. They are refused rather
        // than replaced, so the strings read hold only well-formed text.
        if (len == 0) {
          return peek_error("invalid unicode code point");
        }
        out.append(m_text.substr(m_pos, len));
        // Bytes of a multi-byte sequence are all 0x80 or above, so no line feed is passed over
        // here either.
        m_pos += len;
        continue;
      }
      advance(); // the backslash
      if (auto fault = read_escape(out)) {
        return fault;
      }
    }
  }

  // Called with the backslash already taken. The one-letter escapes return from the switch; only u
  // breaks out of it to the hex digits below.
  Fault read_escape(std::string& out) {
    if (at_end()) {
      return error("EOF while parsing a string");
    }
    const char c = peek();
    advance();
    switch (c) {
    case '"':
    case '\\':
    case '/':
      out.push_back(c);
      return std::nullopt;
    case 'b':
      out.push_back('\b');
      return std::nullopt;
    case 'f':
      out.push_back('\f');
      return std::nullopt;
    case 'n':
      out.push_back('\n');
      return std::nullopt;
    case 'r':
      out.push_back('\r');
      return std::nullopt;
    case 't':
      out.push_back('\t');
      return std::nullopt;
    case 'u':
      break;
    default:
      return error("invalid escape");
    }
    char32_t unit = 0;
    if (auto fault = read_hex4(unit)) {
      return fault;
    }
    // The low half of a pair means nothing without a high half before it.
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return error("lone leading surrogate in hex escape");
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate must be followed at once by an escaped low one.
      for (const char expected : {'\\', 'u'}) {
        if (at_end()) {
          return error("EOF while parsing a string");
        }
        if (peek() != expected) {
          return peek_error("unexpected end of hex escape");
        }
        advance();
      }
      char32_t low = 0;
      if (auto fault = read_hex4(low)) {
        return fault;
      }
      if (low < 0xDC00 || low > 0xDFFF) {
        return error("lone leading surrogate in hex escape");
      }
      unit = 0x10000 + ((unit - 0xD800) << 10U) + (low - 0xDC00);
    }
    utf8::append(out, unit);
    return std::nullopt;
  }

  // Takes exactly four digits in either case; a fifth is left as ordinary text of the string.
  Fault read_hex4(char32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) {
        return error("EOF while parsing a string");
      }
      const char c = peek();
      advance();
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return error("invalid escape");
      }
      // Each digit pushes the earlier ones up by four bits, so 00e9 builds 0, 0, 0xE and then
      // 0xE9.
      out = (out << 4U) | digit;
    }
    return std::nullopt;
  }

  Fault read_array(Value& out, int depth) {
    // read_document starts with 128, so 128 nested levels are read and the bracket that would open
    // level 129 is refused. Arrays and objects draw on the same budget, and plain values do not
    // use it.
    if (depth == 0) {
      return peek_error("recursion limit exceeded");
    }
    advance(); // [
    Array items;
    skip_white_space();
    // The empty array is dealt with before the loop. A closing bracket at the top of a turn can
    // then only follow a comma, which is why the loop calls it a trailing comma.
    if (!at_end() && peek() == ']') {
      advance();
      out = Value::array(std::move(items));
      return std::nullopt;
    }
    while (true) {
      skip_white_space();
      if (at_end()) {
        return error("EOF while parsing a list");
      }
      if (peek() == ']') {
        return peek_error("trailing comma");
      }
      Value item;
      if (auto fault = read_value(item, depth - 1)) {
        return fault;
      }
      items.push_back(std::move(item));
      skip_white_space();
      if (at_end()) {
        return error("EOF while parsing a list");
      }
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() == ']') {
        advance();
        // out is assigned only once the closing bracket is read, so a fault part-way leaves it
        // untouched.
        out = Value::array(std::move(items));
        return std::nullopt;
      }
      return peek_error("expected `,` or `]`");
    }
  }

  // Follows the same plan as read_array, with a name and a colon before each value. Members stay
  // in the order written, and a repeated name is kept as a further member instead of being refused
  // or merged.
  Fault read_object(Value& out, int depth) {
    if (depth == 0) {
      return peek_error("recursion limit exceeded");
    }
    advance(); // {
    Object members;
    skip_white_space();
    if (!at_end() && peek() == '}') {
      advance();
      out = Value::object(std::move(members));
      return std::nullopt;
    }
    while (true) {
      skip_white_space();
      if (at_end()) {
        return error("EOF while parsing an object");
      }
      if (peek() == '}') {
        return peek_error("trailing comma");
      }
      if (peek() != '"') {
        return peek_error("key must be a string");
      }
      advance();
      Member member;
      if (auto fault = read_string_body(member.name)) {
        return fault;
      }
      skip_white_space();
      // Taken after the white space, so in a well-formed object this is the position of the colon.
      member.after_name = here();
      if (at_end()) {
        return error("EOF while parsing an object");
      }
      if (peek() != ':') {
        return peek_error("expected `:`");
      }
      advance();
      skip_white_space();
      if (auto fault = read_value(member.value, depth - 1)) {
        return fault;
      }
      members.push_back(std::move(member));
      skip_white_space();
      if (at_end()) {
        return error("EOF while parsing an object");
      }
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() == '}') {
        advance();
        out = Value::object(std::move(members));
        return std::nullopt;
      }
      return peek_error("expected `,` or `}`");
    }
  }
};

} // namespace

// The Reader lasts only for this call, and the strings and number texts it puts in the Value are
// copies.
tl::expected<Value, Error> parse(std::string_view text) {
  return Reader(text).read_document();
}

std::string Error::to_string() const {
  if (!at) {
    return fault;
  }
  return fault + " at line " + std::to_string(at->line) + " column " + std::to_string(at->column);
}

// This and the other factories below start from an empty Value and set the kind together with the
// one member that belongs to it, so the two agree. The source positions are left for the reader to
// fill in.
Value Value::boolean(bool b) {
  Value v;
  v.m_kind = Kind::boolean;
  v.m_bool = b;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.m_kind = Kind::string;
  v.m_string = std::move(s);
  return v;
}

Value Value::unsigned_int(std::uint64_t u) {
  Number n;
  n.kind = Number::Kind::unsigned_int;
  n.u = u;
  // The double is only a near copy: above 2 to the power 53 it may be rounded, while u stays
  // exact.
  n.d = static_cast<double>(u);
  return number(std::move(n));
}

Value Value::f32(float f) {
  Number n;
  n.kind = Number::Kind::floating;
  n.d = static_cast<double>(f);
  // Marks the double as a widened float, so the writer narrows it again and prints 0.1 instead of
  // 0.10000000149011612.
  n.single = true;
  return number(std::move(n));
}

Value Value::f64(double d) {
  Number n;
  n.kind = Number::Kind::floating;
  n.d = d;
  return number(std::move(n));
}

Value Value::number(Number n) {
  Value v;
  v.m_kind = Kind::number;
  v.m_number = std::move(n);
  return v;
}

Value Value::array(Array items) {
  Value v;
  v.m_kind = Kind::array;
  v.m_array = std::move(items);
  return v;
}

Value Value::object(Object members) {
  Value v;
  v.m_kind = Kind::object;
  v.m_object = std::move(members);
  return v;
}

// Searches in order and returns the first match, so the earliest of several members with the same
// name wins. A Value built as another kind has no members and gives nullptr. The pointer is into
// this Value and lasts no longer than it does.
const Value* Value::find(std::string_view name) const {
  for (const Member& m : m_object) {
    if (m.name == name) {
      return &m.value;
    }
  }
  return nullptr;
}

} // namespace bindcore::json
