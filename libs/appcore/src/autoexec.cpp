#include "appcore/autoexec.hpp"

#include "bindcore/cfg.hpp"
#include "bindcore/files.hpp"

#include <string>

namespace appcore {
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view strip(std::string_view line) {
  while (!line.empty() && is_ascii_white_space(line.front())) {
    line.remove_prefix(1);
  }
  while (!line.empty() && is_ascii_white_space(line.back())) {
    line.remove_suffix(1);
  }
  return line;
}

} // namespace

std::string_view outcome_name(AutoexecOutcome outcome) {
  switch (outcome) {
  case AutoexecOutcome::Created:
    return "Created";
  case AutoexecOutcome::Appended:
    return "Appended";
  case AutoexecOutcome::AlreadyPresent:
    break;
  }
  return "AlreadyPresent";
}

bool has_exec_line(std::string_view bytes) {
  if (bytes.starts_with(BOM)) {
    bytes.remove_prefix(BOM.size());
  }
  while (true) {
    const std::size_t end = bytes.find('\n');
    if (strip(bytes.substr(0, end)) == EXEC_LINE) {
      return true;
    }
    if (end == std::string_view::npos) {
      return false;
    }
    bytes.remove_prefix(end + 1);
  }
}

tl::expected<AutoexecOutcome, std::string> add_autoexec(std::string_view cfg_dir) {
  if (auto usable = bindcore::check_cfg_dir(cfg_dir); !usable) {
    return tl::unexpected(usable.error());
  }
  const auto os_text = [](const bindcore::OsError& error) {
    return error.text();
  };
  const std::string path = bindcore::join_path(cfg_dir, "autoexec.cfg");
  auto existing = bindcore::read_file(path);
  if (!existing && existing.error().is_not_found()) {
    return bindcore::write_atomic(path, std::string(EXEC_LINE) + "\n")
        .map([] { return AutoexecOutcome::Created; })
        .map_error(os_text);
  }
  if (!existing) {
    return tl::unexpected(existing.error().text());
  }
  if (has_exec_line(*existing)) {
    return AutoexecOutcome::AlreadyPresent;
  }
  std::string content = std::move(*existing);
  if (!content.empty() && content.back() != '\n') {
    content.push_back('\n');
  }
  content.append(EXEC_LINE);
  content.push_back('\n');
  return bindcore::write_atomic(path, content)
      .map([] { return AutoexecOutcome::Appended; })
      .map_error(os_text);
}

} // namespace appcore
