#pragma once
// The line engines' shared surface: what the HTTP layer hands an engine, and what it gets back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace goofd {

// One request as the app sends it, already decoded and checked for form by the HTTP layer.
struct goof_request {
  std::vector<std::string> existing; // the first 500 entries at most
  std::string prompt;                // trimmed, 1 to 300 characters
  std::optional<double> temperature; // as sent; each engine clamps it to 0..2
};

// A request the service answers with an error: the HTTP status and the text the page shows
// the player unchanged.
struct refusal {
  int status = 400;
  std::string error;
};

// The refusals every engine makes, each text written once here.
// A prompt holding a slur or hate term: 400, "Let's keep it friendly: try another prompt."
[[nodiscard]] refusal unfriendly_prompt();
// No line is left that the player does not already have: 409, "You've got every joke I know
// about that: try another prompt."
[[nodiscard]] refusal no_fresh_line();

// The temperature range the page offers.
inline constexpr double MIN_TEMPERATURE = 0.0;
inline constexpr double MAX_TEMPERATURE = 2.0;
// What a request without a temperature (null) gets: the middle of the range.
inline constexpr double DEFAULT_TEMPERATURE = 1.0;

// The request's temperature within the page's range; none (null) or NaN reads as the default.
[[nodiscard]] double clamp_temperature(std::optional<double> temperature);

// A synchronous engine (the grammar): fast enough to answer on the I/O thread.
class engine {
public:
  engine() = default;
  engine(const engine&) = delete;
  engine& operator=(const engine&) = delete;
  virtual ~engine() = default;

  // The name the metrics count lines under ("grammar").
  [[nodiscard]] virtual std::string_view name() const = 0;

  // `seed` is the server's per-request number, repeatable under --seed.
  [[nodiscard]] virtual tl::expected<std::string, refusal> line(const goof_request& request,
                                                                std::uint64_t seed) = 0;
};

} // namespace goofd
