#pragma once

// What the build's generated asset sources define (cmake/EmbedAssets.cmake): one Blob per
// asset, and the table of them by served path.

#include "commands/assets.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace saydeck::embedded {

struct Blob {
  std::span<const unsigned char> data; // gzip
  std::size_t size;                    // once decompressed
};

[[nodiscard]] std::span<const Asset> table();

} // namespace saydeck::embedded
