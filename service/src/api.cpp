/*
 * Translates between the joke endpoint's JSON bodies and the engine's types. A request body is
 * parsed, its known members are located, and they are then checked in a fixed order, with the
 * first fault returned as a 400 refusal. Replies go the other way, with their text made valid
 * UTF-8 before it is written as JSON.
 */
#include "api.hpp"

#include "bindcore/json.hpp"
#include "bindcore/sanitize.hpp"
#include "bindcore/utf8.hpp"

#include <algorithm>
#include <utility>

namespace goofd {

namespace json = bindcore::json;

namespace texts {

std::string duplicate_member(std::string_view name) {
  return "The request names `" + std::string(name) + "` twice: send each member once.";
}

std::string wrong_method(std::string_view allowed) {
  return "This address takes " + std::string(allowed) + " requests only.";
}

// Only exactly 1 takes the singular; 0 and 12 both give "seconds".
std::string rate_limited(long long retry_after_seconds) {
  return "Too many jokes at once: try again in " + std::to_string(retry_after_seconds) +
         (retry_after_seconds == 1 ? " second." : " seconds.");
}

} // namespace texts

namespace {

// Copies the text into the refusal, so a temporary string such as the one from duplicate_member
// may be passed.
tl::unexpected<refusal> bad_request(std::string_view text) {
  return tl::unexpected(refusal{400, std::string(text)});
}

// Counts characters rather than bytes: next() moves i past one code point and the loop adds one,
// so "ü", two bytes long, counts as 1.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    (void)bindcore::utf8::next(text, i);
  }
  return count;
}

} // namespace

// The order of the checks decides which text the player sees. Missing members and wrong types come
// before the prompt's content, so {"prompt":""} is answered with NO_EXISTING, not EMPTY_PROMPT.
tl::expected<goof_request, refusal> decode_goof_request(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed || parsed->kind() != json::Value::Kind::object) {
    return bad_request(texts::NOT_JSON);
  }
  // These point into parsed, which must outlive them. Null means the member has not been seen,
  // which differs from a member sent as JSON null.
  const json::Value* prompt = nullptr;
  const json::Value* existing = nullptr;
  const json::Value* temperature = nullptr;
  for (const json::Member& m : parsed->as_object()) {
    // slot is the address of one of the three pointers, so a single duplicate check and a single
    // assignment serve them all.
    const json::Value** slot = m.name == "prompt"        ? &prompt
                               : m.name == "existing"    ? &existing
                               : m.name == "temperature" ? &temperature
                                                         : nullptr;
    if (slot == nullptr) {
      continue; // other members are ignored, so clients may send more
    }
    if (*slot != nullptr) {
      return bad_request(texts::duplicate_member(m.name));
    }
    *slot = &m.value;
  }

  if (prompt == nullptr) {
    return bad_request(texts::NO_PROMPT);
  }
  if (prompt->kind() != json::Value::Kind::string) {
    return bad_request(texts::PROMPT_NOT_TEXT);
  }
  goof_request out;
  if (existing == nullptr) {
    return bad_request(texts::NO_EXISTING);
  }
  if (existing->kind() != json::Value::Kind::array) {
    return bad_request(texts::EXISTING_NOT_TEXTS);
  }
  // A long profile must never make the joke fail, so what lies past the first entries is
  // neither read nor judged.
  const json::Array& lines = existing->as_array();
  // With 700 lines sent, 500 are copied, and a number at position 600 causes no refusal.
  const std::size_t looked_at = std::min(lines.size(), EXISTING_LOOKED_AT);
  out.existing.reserve(looked_at);
  for (std::size_t i = 0; i < looked_at; ++i) {
    if (lines[i].kind() != json::Value::Kind::string) {
      return bad_request(texts::EXISTING_NOT_TEXTS);
    }
    out.existing.push_back(lines[i].as_string());
  }

  if (temperature != nullptr && !temperature->is_null()) {
    if (temperature->kind() != json::Value::Kind::number) {
      return bad_request(texts::TEMPERATURE_NOT_NUMBER);
    }
    out.temperature = temperature->as_number().d;
  }
  // A view into parsed's text, which is why the result is copied into out.prompt before returning.
  const std::string_view trimmed = bindcore::trim_white_space(prompt->as_string());
  if (trimmed.empty()) {
    return bad_request(texts::EMPTY_PROMPT);
  }
  // Exactly 300 code points pass and 301 are refused. Surrounding white space has already gone and
  // does not count.
  if (code_points(trimmed) > PROMPT_LIMIT) {
    return bad_request(texts::LONG_PROMPT);
  }
  out.prompt = std::string(trimmed);

  return out;
}

std::string line_body(std::string_view line) {
  // The writer takes valid UTF-8 only; an engine's slip must not break the reply's form.
  return json::write(json::Value::object(
      {json::member("line", json::Value::string(bindcore::utf8::to_valid_lossy(line)))}));
}

std::string error_body(std::string_view error) {
  return json::write(json::Value::object(
      {json::member("error", json::Value::string(bindcore::utf8::to_valid_lossy(error)))}));
}

} // namespace goofd
