#include "appcore/steam.hpp"

#include "bindcore/files.hpp"
#include "bindcore/text.hpp"
#include "bindcore/utf8.hpp"

#include <array>
#include <iterator>
#include <optional>

namespace appcore {
namespace {

// The next quoted token of `line` from `pos`: skip past the next double quote, then take
// characters up to one that is not escaped. A backslash is not taken; the character after it
// is, whatever it is. Nothing when the line ends before the opening quote, before the closing
// quote, or right after a backslash.
std::optional<std::string> next_token(std::string_view line, std::size_t& pos) {
  const std::size_t open = line.find('"', pos);
  if (open == std::string_view::npos) {
    return std::nullopt;
  }
  std::string token;
  for (std::size_t i = open + 1; i < line.size(); ++i) {
    if (line[i] == '"') {
      pos = i + 1;
      return token;
    }
    if (line[i] == '\\' && ++i == line.size()) {
      return std::nullopt;
    }
    token.push_back(line[i]);
  }
  return std::nullopt;
}

} // namespace

std::vector<std::string> library_folders(std::string_view vdf_text) {
  std::vector<std::string> folders;
  while (!vdf_text.empty()) {
    const std::size_t end = vdf_text.find('\n');
    std::string_view line = vdf_text.substr(0, end);
    vdf_text.remove_prefix(end == std::string_view::npos ? vdf_text.size() : end + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    std::size_t pos = 0;
    const auto key = next_token(line, pos);
    if (!key || !bindcore::text::equal_no_case(*key, "path")) {
      continue;
    }
    if (auto folder = next_token(line, pos)) {
      folders.push_back(std::move(*folder));
    }
  }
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

std::vector<std::string> steam_libraries(std::span<const std::string> steam_roots) {
  std::vector<std::string> libraries;
  for (const std::string& root : steam_roots) {
    const std::string vdf =
        bindcore::join_path(bindcore::join_path(root, "steamapps"), "libraryfolders.vdf");
    std::string text = bindcore::read_file(vdf).value_or(std::string());
    if (!bindcore::utf8::is_valid(text)) {
      text.clear();
    }
    std::vector<std::string> listed = library_folders(text);
    libraries.insert(libraries.end(), std::make_move_iterator(listed.begin()),
                     std::make_move_iterator(listed.end()));
    libraries.push_back(root);
  }
  return libraries;
}

std::optional<std::string> cs2_library(std::span<const std::string> steam_roots) {
  for (std::string& library : steam_libraries(steam_roots)) {
    if (bindcore::is_dir(cfg_dir_in(library))) {
      return std::move(library);
    }
  }
  return std::nullopt;
}

std::optional<std::string> detect_cfg_dir(std::span<const std::string> steam_roots) {
  auto library = cs2_library(steam_roots);
  return library ? std::optional(cfg_dir_in(*library)) : std::nullopt;
}

} // namespace appcore
