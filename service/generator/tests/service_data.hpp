#pragma once
// The grammar engine made from the data the service ships (service/data), loaded once for
// all the tests that need it. A fault in the data fails each of them with the loader's text.

#include "goofd/grammar_engine.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace goofd::test_data {

inline const std::string DATA = GOOFD_DATA_DIR;

inline grammar_engine& service_engine() {
  static const std::unique_ptr<grammar_engine> engine = [] {
    auto loaded = grammar_engine::load(DATA);
    if (!loaded) {
      throw std::runtime_error(loaded.error());
    }
    return std::move(*loaded);
  }();
  return *engine;
}

} // namespace goofd::test_data
