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
