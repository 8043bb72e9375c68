#include "goofd/line_check.hpp"

#include "bindcore/sanitize.hpp"
#include "text.hpp"

#include <algorithm>

namespace goofd {

namespace {

// Whether the cfg writer keeps `line` as it is, told without running the sanitizer: printable
// ASCII but `"` and `;`, single spaces inside only, within the limit, not wrapped in a pair of
// `'` or backticks. Most of the player's lines are such; for any other, the sanitizer decides.
bool is_plain(std::string_view line) {
  if (line.empty() || line.size() > bindcore::MESSAGE_LIMIT || line.front() == ' ' ||
      line.back() == ' ') {
    return false;
  }
  if (line.size() >= 2 && line.front() == line.back() &&
      (line.front() == '\'' || line.front() == '`')) {
    return false;
  }
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (c < ' ' || c > '~' || c == '"' || c == ';' || (c == ' ' && line[k - 1] == ' ')) {
      return false;
    }
  }
  return true;
}

} // namespace

bool is_cfg_safe(std::string_view line) {
  if (is_plain(line)) {
    return true;
  }
  if (line.empty()) {
    return false;
  }
  const std::string once = bindcore::sanitize(line);
  return once == line && bindcore::sanitize(once) == once;
}

past_lines::past_lines(std::span<const std::string> existing) {
  m_folded.reserve(existing.size());
  for (const std::string& line : existing) {
    const bool plain = is_plain(line);
    std::string written =
        detail::ascii_lower(plain ? line : bindcore::sanitize(bindcore::sanitize(line)));
    if (written.empty()) {
      continue;
    }
    if (!plain) {
      m_trimmed.push_back(detail::ascii_lower(bindcore::trim_white_space(line)));
    }
    m_folded.push_back(std::move(written));
  }
}

bool past_lines::holds(std::string_view line) const {
  const std::string key = detail::ascii_lower(bindcore::trim_white_space(line));
  return std::find(m_folded.begin(), m_folded.end(), key) != m_folded.end() ||
         std::find(m_trimmed.begin(), m_trimmed.end(), key) != m_trimmed.end();
}

} // namespace goofd
