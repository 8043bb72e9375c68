// The service around a fixed-line engine: what the benchmark runs when the program it is
// given has no line engine built in, so the figures are the HTTP layer's own.

#include "program.hpp"

namespace {

class fixed_engine final : public goofd::engine {
public:
  [[nodiscard]] std::string_view name() const override { return "fixed"; }
  [[nodiscard]] tl::expected<std::string, goofd::refusal> line(const goofd::goof_request&,
                                                               std::uint64_t) override {
    return "Dave died first again, the floor knows him by name now";
  }
};

} // namespace

int main(int argc, char** argv) {
  return goofd::run_program_with<fixed_engine>(argc, argv);
}
