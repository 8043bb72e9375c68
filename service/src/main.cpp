// saydeck-goofd: the joke-line service that Saydeck's "Goof it" asks for a line.

#include "goofd/grammar_engine.hpp"
#include "goofd/model_engine.hpp"
#include "program.hpp"

#include <memory>
#include <string>
#include <utility>

#ifndef GOOFD_DATA_DIR
#error "GOOFD_DATA_DIR names the generator's data folder"
#endif

namespace {

// The line engines: the grammar, from the data folder (--data), and the language model when
// --model-url is given, with the grammar answering whenever the model does not. A data file
// that does not read, or a key file that cannot be read, ends the start with one line.
tl::expected<goofd::line_engines, std::string> make_engines(const goofd::config& settings,
                                                            boost::asio::any_io_executor executor) {
  auto grammar = goofd::grammar_engine::load(settings.data_dir);
  if (!grammar) {
    return tl::unexpected(grammar.error());
  }
  goofd::line_engines out;
  if (settings.asks_model()) {
    std::string key;
    if (!settings.model_key_file.empty()) {
      auto read = goofd::read_api_key(settings.model_key_file);
      if (!read) {
        return tl::unexpected("--model-key-file " + read.error());
      }
      key = std::move(*read);
    }
    // The grammar engine lives on the heap, so the model engine's reference to it stays
    // good once `out` owns it; the server drops the model engine first.
    auto model =
        goofd::model_engine::create(std::move(executor),
                                    {settings.model_url, settings.model_name, std::move(key),
                                     settings.model_timeout, settings.model_ca_file},
                                    **grammar);
    if (!model) {
      return tl::unexpected("the language model: " + model.error());
    }
    out.model = std::move(*model);
  }
  out.local = std::move(*grammar);
  return out;
}

} // namespace

int main(int argc, char** argv) {
  return goofd::run_program(argc, argv, make_engines, GOOFD_DATA_DIR);
}
