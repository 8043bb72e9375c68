// Any bytes as Steam's library list or as autoexec.cfg: answers, never a crash. Each folder
// comes from one line, and the folders a list names, written back as "path" lines with
// Steam's escapes, read back the same.
#include "appcore/autoexec.hpp"
#include "appcore/steam.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)appcore::has_exec_line(text);
  const auto folders = appcore::library_folders(text);
  if (folders.size() > static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1) {
    std::abort();
  }
  std::string written;
  for (const std::string& folder : folders) {
    if (folder.find('\n') != std::string::npos) {
      std::abort();
    }
    written += "\"path\" \"";
    for (const char c : folder) {
      if (c == '"' || c == '\\') {
        written += '\\';
      }
      written += c;
    }
    written += "\"\n";
  }
  if (appcore::library_folders(written) != folders) {
    std::abort();
  }
  return 0;
}
