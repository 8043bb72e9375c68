#pragma once

// The real world the shells hand the commands: the platform's data folder and Steam folders
// (appcore::platform), the host's folder picker, and the joke-line service fixed at build
// time.

#include "commands/dispatcher.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace saydeck {

class DesktopWorld : public World {
public:
  // Shows the host's folder picker and waits for the answer; called on a worker thread.
  using Picker = std::function<std::optional<std::string>()>;

  explicit DesktopWorld(Picker picker) : m_picker(std::move(picker)) {}

  [[nodiscard]] tl::expected<std::string, std::string> data_dir() override;
  [[nodiscard]] std::vector<std::string> steam_roots() override;
  [[nodiscard]] std::optional<std::uint32_t> active_steam_user() override;
  // No picker: the answer is always "cancelled".
  [[nodiscard]] std::optional<std::string> pick_folder() override;
  [[nodiscard]] std::string goof_base_url() override;

private:
  Picker m_picker;
};

} // namespace saydeck
