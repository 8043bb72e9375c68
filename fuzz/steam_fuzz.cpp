// Any bytes as Steam's library list or as autoexec.cfg: answers, never a crash. The folders
// a list names, written back as "path" entries with Steam's escapes, read back the same.
#include "appcore/autoexec.hpp"
#include "appcore/steam.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)appcore::has_exec_line(text);
  const auto folders = appcore::library_folders(text);
  if (!folders) {
    return 0;
  }
  std::string written;
  for (const std::string& folder : *folders) {
    written += "\"path\" \"";
    for (const char c : folder) {
      if (c == '"' || c == '\\') {
        written += '\\';
      }
      written += c;
    }
    written += "\"\n";
  }
  const auto again = appcore::library_folders(written);
  if (!again || *again != *folders) {
    std::abort();
  }
  return 0;
}
