#pragma once
// Strict reading of the generator's JSON data files: every fault is one text naming the
// file, the place in the data and the position, "{file}: {where}: {what} at line L column C",
// and a member the reader does not know is a fault rather than skipped, so a misspelt name
// can't silently drop a part of the data.

#include "bindcore/json.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace goofd::detail {

class data_file {
public:
  explicit data_file(std::string_view file_name) : m_file_name(file_name) {}

  // Parses the whole text; a JSON fault gives "{file}: {fault} at line L column C".
  [[nodiscard]] tl::expected<bindcore::json::Value, std::string> parse(std::string_view text) const;

  // The fault `what` about value `v`, positioned at its end as the JSON reader does.
  [[nodiscard]] std::string fault(std::string_view where, const bindcore::json::Value& v,
                                  std::string_view what) const;

  // Checks that `v` is an object whose members are all in `known` and none twice, and that
  // those in `required` are there.
  [[nodiscard]] tl::expected<void, std::string>
  object(std::string_view where, const bindcore::json::Value& v,
         std::initializer_list<std::string_view> known,
         std::initializer_list<std::string_view> required) const;

  // The strings of an array of strings; `allow_empty` lets the array be empty.
  [[nodiscard]] tl::expected<std::vector<std::string>, std::string>
  strings(std::string_view where, const bindcore::json::Value& v, bool allow_empty) const;

  [[nodiscard]] const std::string& name() const { return m_file_name; }

private:
  // "{file}: {where}: ", or "{file}: " when `where` is empty.
  [[nodiscard]] std::string lead(std::string_view where) const;

  std::string m_file_name;
};

// The whole file at `path`, or "{path}: {system error}" when it can't be read.
[[nodiscard]] tl::expected<std::string, std::string> read_text(const std::string& path);

// "{where}: " when `where` is not empty, for joining places.
[[nodiscard]] std::string place(std::string_view where, std::string_view inner);

} // namespace goofd::detail
