#include "appcore/steam.hpp"

#include "appcore/keyvalues.hpp"
#include "bindcore/files.hpp"
#include "bindcore/text.hpp"
#include "bindcore/utf8.hpp"

#include <array>

namespace appcore {
namespace {

// Appends the value of every entry keyed "path" among `entries` and the blocks within them,
// in file order.
void collect_paths(const std::vector<keyvalues::Entry>& entries, std::vector<std::string>& out) {
  for (const keyvalues::Entry& entry : entries) {
    if (entry.is_block) {
      collect_paths(entry.block, out);
    } else if (bindcore::text::equal_no_case(entry.key, "path")) {
      out.push_back(entry.value);
    }
  }
}

} // namespace

tl::expected<std::vector<std::string>, bindcore::json::Error>
library_folders(std::string_view vdf_text) {
  const auto entries = keyvalues::parse(vdf_text, keyvalues::Escapes::on);
  if (!entries) {
    return tl::unexpected(entries.error());
  }
  std::vector<std::string> folders;
  collect_paths(*entries, folders);
  return folders;
}

std::string cfg_dir_in(std::string_view library) {
  static constexpr std::array<std::string_view, 6> COMPONENTS{
      "steamapps", "common", "Counter-Strike Global Offensive", "game", "csgo", "cfg"};
  std::string path(library);
  for (const std::string_view component : COMPONENTS) {
    path = bindcore::join_path(path, component);
  }
  return path;
}

std::optional<std::string> detect_cfg_dir(std::span<const std::string> steam_roots) {
  for (const std::string& root : steam_roots) {
    const std::string vdf =
        bindcore::join_path(bindcore::join_path(root, "steamapps"), "libraryfolders.vdf");
    std::string text = bindcore::read_file(vdf).value_or(std::string());
    if (!bindcore::utf8::is_valid(text)) {
      text.clear();
    }
    // A list the reader refuses names no libraries: the Steam folder is still tried.
    std::vector<std::string> candidates =
        library_folders(text).value_or(std::vector<std::string>());
    candidates.push_back(root);
    for (const std::string& candidate : candidates) {
      std::string cfg = cfg_dir_in(candidate);
      if (bindcore::is_dir(cfg)) {
        return cfg;
      }
    }
  }
  return std::nullopt;
}

} // namespace appcore
