#include "goofd/line_check.hpp"

#include "bindcore/sanitize.hpp"
#include "text.hpp"

namespace goofd {

bool is_cfg_safe(std::string_view line) {
  if (line.empty()) {
    return false;
  }
  const std::string once = bindcore::sanitize(line);
  return once == line && bindcore::sanitize(once) == once;
}

past_lines::past_lines(std::span<const std::string> existing) {
  m_folded.reserve(existing.size());
  for (const std::string& line : existing) {
    std::string written = detail::ascii_lower(bindcore::sanitize(bindcore::sanitize(line)));
    if (written.empty()) {
      continue;
    }
    m_keys.insert(detail::ascii_lower(bindcore::trim_white_space(line)));
    m_keys.insert(written);
    m_folded.push_back(std::move(written));
  }
}

bool past_lines::holds(std::string_view line) const {
  return m_keys.contains(detail::ascii_lower(bindcore::trim_white_space(line)));
}

} // namespace goofd
