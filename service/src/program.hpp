#pragma once
// The program around the server: flags, start-up checks, signals and the I/O threads.

#include "config.hpp"
#include "goofd/generator.hpp"

#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace goofd {

// Makes the line engine from the settings (its data folder, above all). A fault is one line
// that ends the start.
using engine_factory =
    std::function<tl::expected<std::unique_ptr<engine>, std::string>(const config&)>;

// Runs the service until SIGTERM or SIGINT; the exit status: 0 after a clean stop, 2 for bad
// flags, 1 when the start fails.
int run_program(int argc, char** argv, const engine_factory& make_engine,
                const std::string& default_data_dir);

// The same around an engine that needs no settings and no data (the tests' and the
// benchmark's own).
template <class Engine>
int run_program_with(int argc, char** argv) {
  return run_program(
      argc, argv,
      [](const config&) -> tl::expected<std::unique_ptr<engine>, std::string> {
        return std::make_unique<Engine>();
      },
      "");
}

} // namespace goofd
