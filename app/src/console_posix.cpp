#include "saydeck/console.hpp"

namespace saydeck::console {

std::vector<std::string> utf8_args(int argc, char** argv) {
  return {argv, argv + argc};
}

void binary_stdio() {} // POSIX streams are bytes already

} // namespace saydeck::console
