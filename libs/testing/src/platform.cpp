/*
 * Builds expected texts with bindcore's own error and JSON code, so tests follow its wording and
 * escaping.
 */
#include "testing/platform.hpp"

#include "bindcore/files.hpp"
#include "bindcore/json.hpp"

#include <algorithm>

namespace testing_support {

std::string os_text(int code) {
  return bindcore::OsError{code}.text();
}

std::string native(std::string_view path) {
  std::string out(path);
  // "/a/b" becomes "\a\b" on Windows and stays unchanged elsewhere.
  if (ON_WINDOWS) {
    std::replace(out.begin(), out.end(), '/', '\\');
  }
  return out;
}

std::string json_string(std::string_view text) {
  return bindcore::json::write(bindcore::json::Value::string(std::string(text)));
}

} // namespace testing_support
