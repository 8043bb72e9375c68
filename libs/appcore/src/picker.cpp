#include "appcore/picker.hpp"

#include "appcore/steam.hpp"
#include "bindcore/files.hpp"

#include <vector>

namespace appcore {
namespace {

// A relative path would open wherever the process happens to run.
bool is_folder(const std::string& path) {
  return bindcore::is_absolute_path(path) && bindcore::is_dir(path);
}

std::string common_in(const std::string& library) {
  return bindcore::join_path(bindcore::join_path(library, "steamapps"), "common");
}

} // namespace

std::optional<std::string> picker_start_folder(const std::optional<std::string>& cfg_dir,
                                               std::span<const std::string> steam_roots) {
  if (cfg_dir && is_folder(*cfg_dir)) {
    return cfg_dir;
  }
  if (auto library = cs2_library(steam_roots)) {
    if (std::string common = common_in(*library); is_folder(common)) {
      return common;
    }
  }
  for (const std::string& library : steam_libraries(steam_roots)) {
    if (std::string common = common_in(library); is_folder(common)) {
      return common;
    }
  }
  for (const std::string& root : steam_roots) {
    if (is_folder(root)) {
      return root;
    }
  }
  return std::nullopt;
}

} // namespace appcore
