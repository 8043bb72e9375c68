// saydeck-ipc: the native commands over standard input and output, one JSON request per line,
// for the page's browser tests and for anyone checking the commands from outside.
//
//   {"id":1,"cmd":"save_state","args":{"stored":{}}}   ->   {"id":1,"ok":null}
//   {"id":2,"cmd":"write_cfgs","args":{"stored":{}}}   ->   {"id":2,"err":"Pick your ..."}
//
// Replies to task commands may come out of order; the id tells them apart.

#include "appcore/platform.hpp"
#include "commands/dispatcher.hpp"
#include "commands/worker_pool.hpp"
#include "saydeck/console.hpp"

#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>

namespace {

namespace json = bindcore::json;
using saydeck::Reply;

constexpr std::string_view USAGE =
    "usage: saydeck-ipc [--data-dir DIR] [--steam-root DIR]... [--goof-url URL]\n"
    "                   [--pick PATH | --pick-cancel]...\n";

class HarnessWorld final : public saydeck::World {
public:
  std::optional<std::string> data_dir_override;
  std::optional<std::vector<std::string>> steam_roots_override;
  std::string goof_url{saydeck::GOOF_BASE_URL};
  std::deque<std::optional<std::string>> picks; // answers in order; then cancel

  tl::expected<std::string, std::string> data_dir() override {
    if (data_dir_override) {
      return *data_dir_override;
    }
    return appcore::platform::data_dir();
  }
  std::vector<std::string> steam_roots() override {
    return steam_roots_override ? *steam_roots_override : appcore::platform::steam_roots();
  }
  std::optional<std::string> pick_folder() override {
    const std::lock_guard lock(m_mutex);
    if (picks.empty()) {
      return std::nullopt;
    }
    auto answer = std::move(picks.front());
    picks.pop_front();
    return answer;
  }
  std::string goof_base_url() override { return goof_url; }

private:
  std::mutex m_mutex;
};

// Reads the flags; false (with the reason on standard error) for anything else.
bool parse_flags(const std::vector<std::string>& args, HarnessWorld& world) {
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string_view flag = args[k];
    if (flag == "--pick-cancel") {
      world.picks.emplace_back(std::nullopt);
      continue;
    }
    const bool takes_value =
        flag == "--data-dir" || flag == "--steam-root" || flag == "--goof-url" || flag == "--pick";
    if (!takes_value) {
      std::cerr << "saydeck-ipc: unknown argument " << flag << "\n" << USAGE;
      return false;
    }
    if (k + 1 == args.size()) {
      std::cerr << "saydeck-ipc: " << flag << " needs a value\n" << USAGE;
      return false;
    }
    const std::string& value = args[++k];
    if (flag == "--data-dir") {
      world.data_dir_override = value;
    } else if (flag == "--steam-root") {
      if (!world.steam_roots_override) {
        world.steam_roots_override.emplace();
      }
      world.steam_roots_override->push_back(value);
    } else if (flag == "--goof-url") {
      world.goof_url = value;
    } else {
      world.picks.emplace_back(value);
    }
  }
  return true;
}

class Output {
public:
  void reply(const json::Value& id, const Reply& reply) {
    const std::string line =
        json::write(json::Value::object({json::member("id", id), saydeck::reply_member(reply)})) +
        "\n";
    const std::lock_guard lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

private:
  std::mutex m_mutex;
};

} // namespace

int main(int argc, char** argv) {
  HarnessWorld world;
  if (!parse_flags(saydeck::console::utf8_args(argc, argv), world)) {
    return 2;
  }
  saydeck::console::binary_stdio();
  Output out;
  {
    saydeck::WorkerPool pool(4);
    saydeck::Dispatcher commands(world, pool);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) {
        continue;
      }
      auto request = json::parse(line);
      if (!request || request->kind() != json::Value::Kind::object) {
        out.reply(json::Value(),
                  tl::unexpected("bad request: " + (request ? std::string("not an object")
                                                            : request.error().to_string())));
        continue;
      }
      const json::Value* id_member = request->find("id");
      const json::Value id = id_member != nullptr ? *id_member : json::Value();
      const json::Value* cmd = request->find("cmd");
      if (cmd == nullptr || cmd->kind() != json::Value::Kind::string) {
        out.reply(id, tl::unexpected(std::string("bad request: `cmd` must be a string")));
        continue;
      }
      const json::Value* args = request->find("args");
      const std::string args_text = args != nullptr ? json::write(*args) : "{}";
      commands.dispatch(cmd->as_string(), args_text,
                        [&out, id](const Reply& r) { out.reply(id, r); });
    }
  } // the pool finishes the tasks still running before the harness exits
  return 0;
}
