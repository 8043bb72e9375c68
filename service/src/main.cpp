// saydeck-goofd: the joke-line service that Saydeck's "Goof it" asks for a line.

#include "program.hpp"

#ifndef GOOFD_DATA_DIR
#error "GOOFD_DATA_DIR names the generator's data folder"
#endif

namespace {

// ---- The line engine --------------------------------------------------------------------
// The one place the engine is made. Until the line generator is built into this program
// there is no engine, and the service refuses to start rather than answer with a made-up
// line.
tl::expected<std::unique_ptr<goofd::engine>, std::string>
make_engine(const goofd::config& settings) {
  return tl::unexpected("no line engine: this build has no line generator (data folder " +
                        settings.data_dir + ")");
}

} // namespace

int main(int argc, char** argv) {
  return goofd::run_program(argc, argv, make_engine, GOOFD_DATA_DIR);
}
