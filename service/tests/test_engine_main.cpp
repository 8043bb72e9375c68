// The service as the HTTP tests run it: the real program around an engine of the tests' own,
// whose lines say what the engine was handed, so the tests can see what the HTTP layer
// decoded and passed on.
//
//   prompt "refuse ..."  a refusal, as the blocklist gives one
//   prompt "throw ..."   the engine fails
//   anything else        "prompt=P existing=N temperature=T|none seed=S"

#include "program.hpp"

#include <stdexcept>

namespace {

class echo_engine final : public goofd::engine {
public:
  [[nodiscard]] std::string_view name() const override { return "echo"; }

  [[nodiscard]] tl::expected<std::string, goofd::refusal> line(const goofd::goof_request& request,
                                                               std::uint64_t seed) override {
    if (request.prompt.rfind("refuse", 0) == 0) {
      return tl::unexpected(goofd::unfriendly_prompt());
    }
    if (request.prompt.rfind("throw", 0) == 0) {
      throw std::runtime_error("the test engine was told to fail");
    }
    return "prompt=" + request.prompt + " existing=" + std::to_string(request.existing.size()) +
           " temperature=" +
           (request.temperature ? std::to_string(*request.temperature) : std::string("none")) +
           " seed=" + std::to_string(seed);
  }
};

} // namespace

int main(int argc, char** argv) {
  return goofd::run_program_with<echo_engine>(argc, argv);
}
