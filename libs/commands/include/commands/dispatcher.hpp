#pragma once

// The six native commands the page calls, by name, with a JSON object of arguments. Each
// answers with a JSON value or one error text, which the page shows as it is.
//
//   Dispatcher commands(world, pool);
//   commands.dispatch("save_state", R"({"stored":{}})", [](Reply r) { ... });
//
// load_state, save_state, write_cfgs and add_autoexec run to their end inside dispatch(), on
// the caller's thread; pick_cfg_dir and goof run on the task runner and reply from there.

#include "appcore/store.hpp"
#include "bindcore/json.hpp"
#include "commands/worker_pool.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace saydeck {

// The joke-line service's base URL, fixed when the program is built.
inline constexpr std::string_view GOOF_BASE_URL = SAYDECK_GOOF_BASE_URL;

// A command's answer: its value, or the text the page shows.
using Reply = tl::expected<bindcore::json::Value, std::string>;
using Completion = std::function<void(Reply)>;

// What the commands need from outside: the shell hands in the real world, tests and the IPC
// harness their own folders and answers.
class World {
public:
  virtual ~World() = default;
  // The data folder, or the text "unknown path".
  [[nodiscard]] virtual tl::expected<std::string, std::string> data_dir() = 0;
  [[nodiscard]] virtual std::vector<std::string> steam_roots() = 0;
  // Shows the folder picker and waits for the user: the chosen folder as text, or nothing
  // when cancelled (or not a local path). Called on a worker thread.
  [[nodiscard]] virtual std::optional<std::string> pick_folder() = 0;
  [[nodiscard]] virtual std::string goof_base_url() = 0;
};

class Dispatcher {
public:
  Dispatcher(World& world, TaskRunner& tasks) : m_world(world), m_tasks(tasks) {}

  // Whether `name` is one of the six commands (exact, case-sensitive).
  [[nodiscard]] static bool is_command(std::string_view name);

  // Runs command `name` with `args`, the JSON text of its argument object, and calls `done`
  // exactly once with the reply. Returns false, without calling `done`, for a name that is
  // not a command: the host answers those itself.
  bool dispatch(std::string_view name, std::string_view args, Completion done);

private:
  tl::expected<appcore::Stored, std::string> save_argument(const bindcore::json::Value& args,
                                                           std::string_view command);
  Reply load_state();
  Reply save_state(const bindcore::json::Value& args);
  Reply write_cfgs(const bindcore::json::Value& args);
  Reply add_autoexec(const bindcore::json::Value& args);

  World& m_world;
  TaskRunner& m_tasks;
};

// A reply as it travels back in JSON: the member "ok" with the value, or "err" with the text.
[[nodiscard]] bindcore::json::Member reply_member(const Reply& reply);

// The host's answer to a name that is not a command.
[[nodiscard]] std::string unknown_command_text(std::string_view name);

} // namespace saydeck
