// saydeck-goofd: the joke-line service that Saydeck's "Goof it" asks for a line.

#include "goofd/grammar_engine.hpp"
#include "program.hpp"

#include <memory>
#include <string>
#include <utility>

#ifndef GOOFD_DATA_DIR
#error "GOOFD_DATA_DIR names the generator's data folder"
#endif

namespace {

// The line engine: the grammar, from the data folder (--data). A data file that does not
// read ends the start with the file's name and what is wrong.
tl::expected<std::unique_ptr<goofd::engine>, std::string>
make_engine(const goofd::config& settings) {
  auto grammar = goofd::grammar_engine::load(settings.data_dir);
  if (!grammar) {
    return tl::unexpected(grammar.error());
  }
  return std::unique_ptr<goofd::engine>(std::move(*grammar));
}

} // namespace

int main(int argc, char** argv) {
  return goofd::run_program(argc, argv, make_engine, GOOFD_DATA_DIR);
}
