#include "commands/dispatcher.hpp"

#include "appcore/autoexec.hpp"
#include "appcore/goof.hpp"
#include "appcore/steam.hpp"
#include "appcore/store.hpp"
#include "bindcore/cfg.hpp"
#include "bindcore/utf8.hpp"

#include <array>
#include <memory>

namespace saydeck {
namespace json = bindcore::json;
namespace {

constexpr std::array<std::string_view, 6> COMMANDS{"load_state",   "save_state",   "write_cfgs",
                                                   "add_autoexec", "pick_cfg_dir", "goof"};

// Paths and texts reach the page as JSON strings, which must be UTF-8: anything else shows
// as U+FFFD.
json::Value text_value(std::string_view text) {
  return json::Value::string(bindcore::utf8::to_valid_lossy(text));
}

json::Value optional_text_value(const std::optional<std::string>& text) {
  return text ? text_value(*text) : json::Value();
}

tl::unexpected<std::string> failure(std::string_view text) {
  return tl::unexpected(bindcore::utf8::to_valid_lossy(text));
}

// Reads argument `name` of `command` with `decode`; a missing or ill-formed argument fails
// the whole call with the text the page shows.
template <class Decode>
auto argument(const json::Value& args, std::string_view command, std::string_view name,
              Decode decode)
    -> tl::expected<typename decltype(decode(args))::value_type, std::string> {
  const auto invalid = [&](const std::string& reason) {
    return tl::unexpected("invalid args `" + std::string(name) + "` for command `" +
                          std::string(command) + "`: " + reason);
  };
  const json::Value* member = args.find(name);
  if (member == nullptr) {
    return invalid("command " + std::string(command) + " missing required key " +
                   std::string(name));
  }
  auto decoded = decode(*member);
  if (!decoded) {
    // The arguments were parsed before: a position would point into the bridge's text.
    return invalid(decoded.error().without_position().to_string());
  }
  return std::move(*decoded);
}

tl::expected<float, json::Error> decode_temperature(const json::Value& v) {
  // The page sends what it holds; a temperature saved as null means the default.
  if (v.is_null()) {
    return appcore::DEFAULT_TEMPERATURE;
  }
  return json::decode_f32(v);
}

Reply goof(World& world, const json::Value& args) {
  auto prompt = argument(args, "goof", "prompt", json::decode_string);
  if (!prompt) {
    return tl::unexpected(prompt.error());
  }
  auto temperature = argument(args, "goof", "temperature", decode_temperature);
  if (!temperature) {
    return tl::unexpected(temperature.error());
  }
  auto existing = argument(args, "goof", "existing", json::decode_string_array);
  if (!existing) {
    return tl::unexpected(existing.error());
  }
  auto line = appcore::fetch_line(world.goof_base_url(), *prompt, *existing, *temperature);
  if (!line) {
    return failure(line.error().display());
  }
  return text_value(*line);
}

Reply pick_cfg_dir(World& world) {
  return optional_text_value(world.pick_folder());
}

} // namespace

bool Dispatcher::is_command(std::string_view name) {
  return std::find(COMMANDS.begin(), COMMANDS.end(), name) != COMMANDS.end();
}

json::Member reply_member(const Reply& reply) {
  return reply ? json::member("ok", *reply)
               : json::member("err", json::Value::string(reply.error()));
}

std::string unknown_command_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

bool Dispatcher::dispatch(std::string_view name, std::string_view args_text, Completion done) {
  if (!is_command(name)) {
    return false;
  }
  // Arguments that are not a JSON object have no members: each command then reports its
  // first missing argument.
  auto parsed = json::parse(args_text);
  if (!parsed) {
    done(failure("invalid args for command `" + std::string(name) +
                 "`: " + parsed.error().to_string()));
    return true;
  }
  auto args = parsed->kind() == json::Value::Kind::object
                  ? std::make_shared<json::Value>(std::move(*parsed))
                  : std::make_shared<json::Value>(json::Value::object({}));
  if (name == "pick_cfg_dir") {
    m_tasks.post([&world = m_world, done = std::move(done)] { done(pick_cfg_dir(world)); });
  } else if (name == "goof") {
    m_tasks.post([&world = m_world, args, done = std::move(done)] { done(goof(world, *args)); });
  } else if (name == "load_state") {
    done(load_state());
  } else if (name == "save_state") {
    done(save_state(*args));
  } else if (name == "write_cfgs") {
    done(write_cfgs(*args));
  } else {
    done(add_autoexec(*args));
  }
  return true;
}

Reply Dispatcher::load_state() {
  auto dir = m_world.data_dir();
  if (!dir) {
    return failure(dir.error());
  }
  auto loaded = appcore::load_stored(*dir);
  if (!loaded) {
    return failure(loaded.error());
  }
  const auto roots = m_world.steam_roots();
  const auto detected = appcore::detect_cfg_dir(roots);
  appcore::Stored& stored = loaded->stored;
  if (detected && !stored.settings.cfg_dir) {
    stored.settings.cfg_dir = detected;
    if (auto saved = appcore::save_stored(*dir, stored); !saved) {
      return failure(saved.error().text());
    }
  }
  json::Object members;
  members.push_back(json::member("stored", appcore::to_json(stored)));
  members.push_back(json::member("recovered_from", optional_text_value(loaded->recovered_from)));
  members.push_back(json::member("detected_cfg_dir", optional_text_value(detected)));
  return json::Value::object(std::move(members));
}

// Decodes the `stored` argument and saves it: save_state does only this, write_cfgs does it
// first, so what the user sees is kept even when the write is then refused.
tl::expected<appcore::Stored, std::string> Dispatcher::save_argument(const json::Value& args,
                                                                     std::string_view command) {
  auto stored = argument(args, command, "stored", appcore::decode_stored);
  if (!stored) {
    return tl::unexpected(stored.error());
  }
  auto dir = m_world.data_dir();
  if (!dir) {
    return failure(dir.error());
  }
  if (auto saved = appcore::save_stored(*dir, *stored); !saved) {
    return failure(saved.error().text());
  }
  return std::move(*stored);
}

Reply Dispatcher::save_state(const json::Value& args) {
  return save_argument(args, "save_state").map([](const appcore::Stored&) {
    return json::Value();
  });
}

Reply Dispatcher::write_cfgs(const json::Value& args) {
  auto stored = save_argument(args, "write_cfgs");
  if (!stored) {
    return tl::unexpected(stored.error());
  }
  if (!stored->settings.cfg_dir) {
    return failure("Pick your CS2 cfg folder first.");
  }
  auto written = bindcore::write_cfg_files(stored->profile, *stored->settings.cfg_dir);
  if (!written) {
    return failure(written.error());
  }
  json::Array paths;
  for (const std::string& path : *written) {
    paths.push_back(text_value(path));
  }
  return json::Value::array(std::move(paths));
}

Reply Dispatcher::add_autoexec(const json::Value& args) {
  auto cfg_dir = argument(args, "add_autoexec", "cfgDir", json::decode_string);
  if (!cfg_dir) {
    return tl::unexpected(cfg_dir.error());
  }
  auto outcome = appcore::add_autoexec(*cfg_dir);
  if (!outcome) {
    return failure(outcome.error().text());
  }
  return json::Value::string(std::string(appcore::outcome_name(*outcome)));
}

} // namespace saydeck
