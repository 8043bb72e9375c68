/*
 * Loads a data file's text, parses it as JSON and checks the shape of its values, handing a
 * failure back as a line of error text. The checks share one prefix, built from the file name and
 * an optional place, and add a position taken from the JSON value or member at fault. A caller
 * parses first, then checks an object before looking up its members, since only a passed check
 * shows that a required member is there.
 */
#include "data_file.hpp"

#include "bindcore/files.hpp"
#include "text.hpp"

#include <algorithm>

namespace goofd::detail {

namespace json = bindcore::json;

tl::expected<std::string, std::string> read_text(const std::string& path) {
  auto text = bindcore::read_file(path);
  if (!text) {
    return tl::unexpected(path + ": " + text.error().text());
  }
  return std::move(*text);
}

std::string place(std::string_view where, std::string_view inner) {
  if (where.empty()) {
    return std::string(inner);
  }
  return std::string(where) + ", " + std::string(inner);
}

tl::expected<json::Value, std::string> data_file::parse(std::string_view text) const {
  auto value = json::parse(text);
  if (!value) {
    return tl::unexpected(m_file_name + ": " + value.error().to_string());
  }
  return std::move(*value);
}

std::string data_file::lead(std::string_view where) const {
  std::string text = m_file_name + ": ";
  if (!where.empty()) {
    text += std::string(where) + ": ";
  }
  return text;
}

std::string data_file::fault(std::string_view where, const json::Value& v,
                             std::string_view what) const {
  return lead(where) + json::Error{std::string(what), v.end}.to_string();
}

tl::expected<void, std::string>
data_file::object(std::string_view where, const json::Value& v,
                  std::initializer_list<std::string_view> known,
                  std::initializer_list<std::string_view> required) const {
  if (v.kind() != json::Value::Kind::object) {
    return tl::unexpected(fault(where, v, json::invalid_type(v, "an object").fault));
  }
  const json::Object& members = v.as_object();
  for (auto m = members.begin(); m != members.end(); ++m) {
    if (std::find(known.begin(), known.end(), m->name) == known.end()) {
      std::string expected;
      for (const std::string_view name : known) {
        expected += (expected.empty() ? "" : ", ") + backquoted(name);
      }
      return tl::unexpected(lead(where) + json::Error{"unknown field " + backquoted(m->name) +
                                                          ", expected " + expected,
                                                      m->after_name}
                                              .to_string());
    }
    // Only the members before `m` are searched, so a member never matches itself and the second of
    // two like-named members is the one reported, just after its name.
    if (std::any_of(members.begin(), m, [&](const json::Member& e) { return e.name == m->name; })) {
      return tl::unexpected(
          lead(where) +
          json::Error{"duplicate field " + backquoted(m->name), m->after_name}.to_string());
    }
  }
  // This tests presence alone: the kind of a member's value is left to the caller.
  for (const std::string_view name : required) {
    if (v.find(name) == nullptr) {
      return tl::unexpected(fault(where, v, "missing field " + backquoted(name)));
    }
  }
  return {};
}

tl::expected<std::vector<std::string>, std::string>
data_file::strings(std::string_view where, const json::Value& v, bool allow_empty) const {
  auto decoded = json::decode_string_array(v);
  if (!decoded) {
    return tl::unexpected(lead(where) + decoded.error().to_string());
  }
  // Decoding comes first, so a value that isn't an array of strings gets the decoder's fault and
  // this one is about an array that really has no entries.
  if (decoded->empty() && !allow_empty) {
    return tl::unexpected(fault(where, v, "the list is empty"));
  }
  return std::move(*decoded);
}

} // namespace goofd::detail
