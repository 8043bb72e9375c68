// Any bytes through the sanitizer: the result keeps its promises.
#include "bindcore/sanitize.hpp"
#include "bindcore/utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = bindcore::sanitize(text);
  std::size_t count = 0;
  for (std::size_t i = 0; i < out.size(); ++count) {
    const char32_t c = bindcore::utf8::next(out, i);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (c == U'"' || c == U';' || control || (c != U' ' && bindcore::is_white_space(c))) {
      std::abort();
    }
  }
  if (count > bindcore::MESSAGE_LIMIT || !bindcore::utf8::is_valid(out) || out.starts_with(' ') ||
      out.ends_with(' ') || out.find("  ") != std::string::npos) {
    std::abort();
  }
  return 0;
}
