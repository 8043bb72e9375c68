#pragma once
// The program around the server: flags, start-up checks, signals and the I/O threads.

#include "config.hpp"
#include "goofd/generator.hpp"
#include "goofd/model_engine.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace goofd {

// The engines the server asks for lines: `model`, when configured, first (it falls back to
// the grammar engine itself), else `local` at once.
struct line_engines {
  std::unique_ptr<engine> local;
  std::unique_ptr<model_engine> model;
};

// Makes the line engines from the settings (the data folder, the model's flags); the model
// engine works on `executor`. A fault is one line that ends the start.
using engine_factory = std::function<tl::expected<line_engines, std::string>(
    const config&, boost::asio::any_io_executor executor)>;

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
      [](const config&,
         const boost::asio::any_io_executor&) -> tl::expected<line_engines, std::string> {
        return line_engines{std::make_unique<Engine>(), nullptr};
      },
      "");
}

} // namespace goofd
