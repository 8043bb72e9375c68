// Any bytes as Steam's library list or as autoexec.cfg: answers, never a crash.
#include "appcore/autoexec.hpp"
#include "appcore/steam.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)appcore::library_folders(text);
  (void)appcore::has_exec_line(text);
  return 0;
}
