/*
 * Supplies two fixed refusals and brings an optional temperature into range.
 */
#include "goofd/generator.hpp"

#include <algorithm>
#include <cmath>

namespace goofd {

refusal unfriendly_prompt() {
  return {400, "Let's keep it friendly: try another prompt."};
}

refusal no_fresh_line() {
  return {409, "You've got every joke I know about that: try another prompt."};
}

double clamp_temperature(std::optional<double> temperature) {
  // NaN is caught here because it compares false with both bounds, so std::clamp would hand it
  // back unchanged.
  if (!temperature || std::isnan(*temperature)) {
    return DEFAULT_TEMPERATURE;
  }
  return std::clamp(*temperature, MIN_TEMPERATURE, MAX_TEMPERATURE);
}

} // namespace goofd
