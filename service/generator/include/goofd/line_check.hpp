#pragma once
// What every line an engine returns must be: one the cfg writer keeps as it is, and none of
// the lines the player already has.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace goofd {

// Whether the cfg writer would write `line` unchanged: not empty, and the chat-message
// sanitizer gives it back as it is, once and twice. That rules out more than 120 code points,
// `"`, `;`, control characters, white space other than single spaces between words, spaces
// at either end, and a line wrapped in a pair of `'` or backticks (which the second pass
// would strip).
[[nodiscard]] bool is_cfg_safe(std::string_view line);

// The player's lines, compared without case (ASCII) and surrounding white space. A line also
// counts as had when it equals what the cfg writer makes of one of them.
class past_lines {
public:
  explicit past_lines(std::span<const std::string> existing);

  [[nodiscard]] bool holds(std::string_view line) const;

  // Each line lower-cased as the cfg writer would write it, for telling which templates
  // they came from.
  [[nodiscard]] const std::vector<std::string>& folded() const { return m_folded; }

private:
  // A request asks holds() only a few times, so plain lists beat building a hash set.
  std::vector<std::string> m_folded;
  std::vector<std::string> m_trimmed; // for lines the cfg writer changes: as typed, trimmed
};

} // namespace goofd
