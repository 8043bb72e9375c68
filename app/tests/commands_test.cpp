#include "saydeck/commands.hpp"
#include "testing/temp_dir.hpp"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace json = bindcore::json;
using saydeck::Dispatcher;
using saydeck::Reply;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::tree;
using testing_support::write_file;

const std::string CFG_TAIL = "/steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg";

class FakeWorld final : public saydeck::World {
public:
  std::optional<std::string> data;
  std::vector<std::string> roots;
  std::function<std::optional<std::string>()> picker = [] {
    return std::nullopt;
  };
  std::string goof_url = "http://127.0.0.1:9";

  tl::expected<std::string, std::string> data_dir() override {
    if (!data) {
      return tl::unexpected(std::string("unknown path"));
    }
    return *data;
  }
  std::vector<std::string> steam_roots() override { return roots; }
  std::optional<std::string> pick_folder() override { return picker(); }
  std::string goof_base_url() override { return goof_url; }
};

// Runs tasks at once, on the caller's thread.
class InlineRunner final : public saydeck::TaskRunner {
public:
  void post(std::function<void()> task) override { task(); }
};

// A reply as one line of text: the JSON of the value, or "error: " and the text.
std::string text_of(const Reply& reply) {
  return reply ? json::write(*reply) : "error: " + reply.error();
}

class Commands : public ::testing::Test {
protected:
  Commands() { world.data = home / "data"; }

  std::string call(std::string_view name, std::string_view args = "{}") {
    std::optional<Reply> reply;
    EXPECT_TRUE(commands.dispatch(name, args, [&](Reply r) { reply = std::move(r); }));
    EXPECT_TRUE(reply.has_value()) << name << " did not reply";
    return reply ? text_of(*reply) : "";
  }

  // A Steam folder with CS2 installed; returns its cfg folder.
  std::string install_steam() {
    const std::string steam = home / "Steam";
    fs::create_directories(steam + CFG_TAIL);
    world.roots = {steam};
    return steam + CFG_TAIL;
  }

  std::string profile_json() const { return read_file(*world.data + "/profile.json"); }

  TempDir home;
  FakeWorld world;
  InlineRunner runner;
  Dispatcher commands{world, runner};
};

std::string stored_with(std::string_view cfg_dir_json) {
  return R"({"stored":{"profile":{"version":1,"pages":[{"slots":[{"key":"kp_5","text":"gg"}]},)"
         R"({"slots":[]},{"slots":[]},{"slots":[]}]},"settings":{"cfg_dir":)" +
         std::string(cfg_dir_json) + R"(,"temperature":0.5}}})";
}

TEST_F(Commands, FirstStartWithSteamFillsInAndSavesTheFolder) {
  const std::string cfg = install_steam();
  const std::string reply = call("load_state");
  EXPECT_TRUE(reply.starts_with(
      R"({"stored":{"profile":{"version":1,"pages":[{"slots":[{"key":"kp_0","text":""},)"))
      << reply;
  EXPECT_TRUE(reply.ends_with(
      R"("settings":{"cfg_dir":")" + cfg +
      R"(","temperature":1.6}},"recovered_from":null,"detected_cfg_dir":")" + cfg + R"("})"))
      << reply;
  EXPECT_NE(profile_json().find(R"("cfg_dir": ")" + cfg + "\""), std::string::npos);
}

TEST_F(Commands, FirstStartWithoutSteamWritesNothing) {
  const std::string reply = call("load_state");
  EXPECT_TRUE(reply.ends_with(
      R"("settings":{"cfg_dir":null,"temperature":1.6}},"recovered_from":null,"detected_cfg_dir":null})"))
      << reply;
  EXPECT_FALSE(fs::exists(*world.data));
}

TEST_F(Commands, SavedFolderIsNeverReplacedByDetection) {
  const std::string cfg = install_steam();
  fs::create_directories(*world.data);
  const std::string saved = R"({"settings":{"cfg_dir":""}})";
  write_file(*world.data + "/profile.json", saved);
  const std::string reply = call("load_state");
  EXPECT_TRUE(
      reply.ends_with(R"("settings":{"cfg_dir":"","temperature":1.6}},"recovered_from":null,)"
                      R"("detected_cfg_dir":")" +
                      cfg + R"("})"))
      << reply;
  EXPECT_EQ(profile_json(), saved);
}

TEST_F(Commands, UnreadableFileIsRecoveredAndTheDetectedFolderSaved) {
  const std::string cfg = install_steam();
  fs::create_directories(*world.data);
  write_file(*world.data + "/profile.json", "{\"profile\":");
  const std::string reply = call("load_state");
  const std::string copy_prefix = *world.data + "/profile.json.bad-";
  EXPECT_NE(reply.find(R"("recovered_from":")" + copy_prefix), std::string::npos) << reply;
  EXPECT_NE(profile_json().find(cfg), std::string::npos);
  const auto files = tree(*world.data);
  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(read_file(*world.data + "/" + files[1]), "{\"profile\":");
}

TEST_F(Commands, LoadStateFailures) {
  // The data folder can't be found.
  world.data.reset();
  EXPECT_EQ(call("load_state"), "error: unknown path");

  // profile.json can't be read: nothing else happens, not even the fill-in.
  install_steam();
  world.data = home / "data";
  fs::create_directories(*world.data + "/profile.json");
  EXPECT_EQ(call("load_state"),
            "error: Your saved binds at " + *world.data +
                " couldn't be read (Is a directory (os error 21)). Close anything that might have "
                "it open and restart, so nothing gets overwritten.");

  // The fill-in can't be saved: the operating system's text alone.
  write_file(home / "file", "");
  world.data = home / "file/data";
  EXPECT_EQ(call("load_state"), "error: Not a directory (os error 20)");
}

TEST_F(Commands, SaveStateWritesTheRecord) {
  EXPECT_EQ(call("save_state", stored_with(R"("C:\\cfg")")), "null");
  EXPECT_NE(profile_json().find(R"("cfg_dir": "C:\\cfg",)"), std::string::npos);
  EXPECT_NE(profile_json().find(R"("temperature": 0.5)"), std::string::npos);
  // A null temperature is the default, not a reason to refuse the user's binds.
  EXPECT_EQ(call("save_state", R"({"stored":{"settings":{"temperature":null}}})"), "null");
  EXPECT_NE(profile_json().find(R"("temperature": 1.6)"), std::string::npos);

  world.data.reset();
  EXPECT_EQ(call("save_state", R"({"stored":{}})"), "error: unknown path");
}

TEST_F(Commands, InvalidArgumentsAreRefusedBeforeAnythingRuns) {
  struct Case {
    std::string_view name;
    std::string_view args;
    std::string_view error;
  };
  const Case cases[] = {
      {"save_state", "{}",
       "invalid args `stored` for command `save_state`: command save_state missing required key "
       "stored"},
      {"save_state", R"({"Stored":{}})",
       "invalid args `stored` for command `save_state`: command save_state missing required key "
       "stored"},
      {"save_state", R"({"stored":{"profile":{"pages":[]}}})",
       "invalid args `stored` for command `save_state`: missing field `version`"},
      {"save_state", R"({"stored":{"settings":{},"settings":{}}})",
       "invalid args `stored` for command `save_state`: duplicate field `settings`"},
      {"write_cfgs", R"({"stored":[]})",
       "invalid args `stored` for command `write_cfgs`: invalid type: sequence, expected struct "
       "Stored"},
      {"write_cfgs", "null",
       "invalid args `stored` for command `write_cfgs`: command write_cfgs missing required key "
       "stored"},
      {"add_autoexec", R"({"cfgDir":null})",
       "invalid args `cfgDir` for command `add_autoexec`: invalid type: null, expected a string"},
      {"add_autoexec", R"({"cfgDir":5})",
       "invalid args `cfgDir` for command `add_autoexec`: invalid type: integer `5`, expected a "
       "string"},
      {"add_autoexec", R"({"cfg_dir":"/x"})",
       "invalid args `cfgDir` for command `add_autoexec`: command add_autoexec missing required "
       "key cfgDir"},
      {"goof", R"({"temperature":"hot"})",
       "invalid args `prompt` for command `goof`: command goof missing required key prompt"},
      {"goof", R"({"prompt":"x","temperature":"hot","existing":5})",
       "invalid args `temperature` for command `goof`: invalid type: string \"hot\", expected "
       "f32"},
      {"goof", R"({"prompt":"x","temperature":1,"existing":["a",2]})",
       "invalid args `existing` for command `goof`: invalid type: integer `2`, expected a string"},
      {"save_state", "{\"stored\":",
       "invalid args for command `save_state`: EOF while parsing a "
       "value at line 1 column 10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.name, c.args), "error: " + std::string(c.error)) << c.name << " " << c.args;
  }
  EXPECT_FALSE(fs::exists(*world.data)); // nothing was saved
}

TEST_F(Commands, WriteCfgsSavesFirstThenWrites) {
  // No folder: refused, but the record is saved.
  EXPECT_EQ(call("write_cfgs", stored_with("null")), "error: Pick your CS2 cfg folder first.");
  EXPECT_NE(profile_json().find(R"("text": "gg")"), std::string::npos);

  // A folder that isn't there: the generator's text.
  const std::string missing = home / "missing";
  EXPECT_EQ(call("write_cfgs", stored_with("\"" + missing + "\"")),
            "error: couldn't write the cfg files: No such file or directory (os error 2)");

  // A rule broken: its message, and the record saved regardless.
  const std::string cfg = home / "cfg";
  fs::create_directory(cfg);
  const std::string bad =
      R"({"stored":{"profile":{"version":1,"pages":[]},"settings":{"cfg_dir":")" + cfg + R"("}}})";
  EXPECT_EQ(call("write_cfgs", bad), "error: expected 4 pages, found 0");
  EXPECT_NE(profile_json().find(R"("pages": [])"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(cfg));

  // Written: the five paths in writing order.
  EXPECT_EQ(call("write_cfgs", stored_with("\"" + cfg + "/\"")),
            "[\"" + cfg + "/quipkit.cfg\",\"" + cfg + "/quipkit_page1.cfg\",\"" + cfg +
                "/quipkit_page2.cfg\",\"" + cfg + "/quipkit_page3.cfg\",\"" + cfg +
                "/quipkit_page4.cfg\"]");
  EXPECT_EQ(read_file(cfg + "/quipkit_page1.cfg"),
            "// Generated by Saydeck. Edits here get overwritten.\necho \"quipkit: page 1\"\n"
            "bind \"kp_5\" \"say gg\"\n");
}

TEST_F(Commands, AddAutoexecAnswersWithTheOutcomeName) {
  const std::string cfg = home / "cfg";
  fs::create_directory(cfg);
  const std::string args = R"({"cfgDir":")" + cfg + R"("})";
  EXPECT_EQ(call("add_autoexec", args), R"("Created")");
  EXPECT_EQ(call("add_autoexec", args), R"("AlreadyPresent")");
  write_file(cfg + "/autoexec.cfg", "bind x y");
  EXPECT_EQ(call("add_autoexec", args), R"("Appended")");
  EXPECT_EQ(call("add_autoexec", R"({"cfgDir":")" + home / "nope" + R"("})"),
            "error: No such file or directory (os error 2)");
}

TEST_F(Commands, NamesAreComparedExactly) {
  for (const std::string_view name : {"Load_State", "load_state ", "", "loadState", "goof2"}) {
    EXPECT_FALSE(commands.dispatch(name, "{}", [](const Reply&) { FAIL() << "replied"; }));
  }
  EXPECT_EQ(saydeck::unknown_command_text("nope"), "command nope not found");
}

TEST_F(Commands, PickCfgDirReturnsTheAnswerAsItIs) {
  std::vector<std::optional<std::string>> answers{"/games/😀 cfg/", std::nullopt};
  world.picker = [&] {
    auto next = answers.front();
    answers.erase(answers.begin());
    return next;
  };
  EXPECT_EQ(call("pick_cfg_dir"), R"("/games/😀 cfg/")");
  EXPECT_EQ(call("pick_cfg_dir"), "null");
  EXPECT_FALSE(fs::exists(*world.data)); // nothing saved
}

TEST_F(Commands, GoofAsksTheServiceAndPassesItsTextsOn) {
  httplib::Server server;
  std::string seen_body;
  server.Post("/api/goof", [&](const httplib::Request& req, httplib::Response& res) {
    seen_body = req.body;
    if (req.body.find("\"prompt\":\"fail\"") != std::string::npos) {
      res.status = 503;
      res.set_content(R"({"error":"too many jokes"})", "application/json");
    } else {
      res.set_content(R"({"line":"nice \"shot\"; lol"})", "application/json");
    }
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  world.goof_url = "http://127.0.0.1:" + std::to_string(port) + "/";

  EXPECT_EQ(call("goof", R"({"prompt":" clutch ","temperature":0.7,"existing":["gg"]})"),
            R"("nice \"shot\"; lol")");
  EXPECT_EQ(seen_body,
            R"({"existing":["gg"],"prompt":" clutch ","temperature":0.699999988079071})");
  EXPECT_EQ(call("goof", R"({"prompt":"fail","temperature":null,"existing":[]})"),
            "error: too many jokes");
  EXPECT_EQ(seen_body, R"({"existing":[],"prompt":"fail","temperature":1.600000023841858})");
  server.stop();
  serving.join();
}

TEST(CommandsOnWorkers, TasksReplyFromTheRunnerWhileHandlerCommandsGoOn) {
  const TempDir home;
  FakeWorld world;
  world.data = home / "data";
  std::promise<void> release;
  auto released = release.get_future().share();
  world.picker = [released] {
    released.wait(); // the dialog stays open until the test closes it
    return std::optional<std::string>("/chosen");
  };
  std::promise<std::string> picked;
  {
    saydeck::WorkerPool pool(2);
    Dispatcher commands(world, pool);
    const auto caller = std::this_thread::get_id();
    ASSERT_TRUE(commands.dispatch("pick_cfg_dir", "{}", [&](const Reply& r) {
      EXPECT_NE(std::this_thread::get_id(), caller);
      picked.set_value(text_of(r));
    }));
    // While the picker waits, a handler command runs to its end on this thread.
    std::optional<Reply> saved;
    ASSERT_TRUE(commands.dispatch("save_state", R"({"stored":{}})",
                                  [&](Reply r) { saved = std::move(r); }));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(text_of(*saved), "null");
    release.set_value();
    EXPECT_EQ(picked.get_future().get(), R"("/chosen")");
  }
}

TEST(IpcHarness, AnswersOneLinePerRequest) {
  const TempDir home;
  const std::string cfg = home / "Steam" + CFG_TAIL;
  fs::create_directories(cfg);
  const std::vector<std::string> requests{
      R"({"id":1,"cmd":"load_state","args":{}})",
      "",
      R"({"id":"two","cmd":"write_cfgs","args":{"stored":{"settings":{"cfg_dir":")" + cfg +
          R"("}}}})",
      R"({"id":3,"cmd":"pick_cfg_dir"})",
      R"({"id":4,"cmd":"pick_cfg_dir"})",
      R"({"id":5,"cmd":"Load_State","args":{}})",
      "not json",
  };
  std::string input;
  for (const std::string& line : requests) {
    input += line + "\n";
  }
  write_file(home / "requests", input);
  const std::string command = std::string(SAYDECK_IPC_PATH) + " --data-dir '" + home / "data" +
                              "' --steam-root '" + home / "Steam" +
                              "' --pick /picked --pick-cancel < '" + home / "requests" + "' > '" +
                              home / "replies" + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string replies = read_file(home / "replies");
  EXPECT_NE(replies.find(R"({"id":1,"ok":{"stored":{"profile":)"), std::string::npos) << replies;
  EXPECT_NE(replies.find(R"("detected_cfg_dir":")" + cfg + "\"}}\n"), std::string::npos);
  EXPECT_NE(replies.find("{\"id\":\"two\",\"ok\":[\"" + cfg + "/quipkit.cfg\","),
            std::string::npos);
  // The two picks run at once on the workers: the answers go out in the order the picker is
  // asked, which may differ from the order of the requests.
  const bool in_order = replies.find("{\"id\":3,\"ok\":\"/picked\"}\n") != std::string::npos &&
                        replies.find("{\"id\":4,\"ok\":null}\n") != std::string::npos;
  const bool swapped = replies.find("{\"id\":4,\"ok\":\"/picked\"}\n") != std::string::npos &&
                       replies.find("{\"id\":3,\"ok\":null}\n") != std::string::npos;
  EXPECT_TRUE(in_order || swapped) << replies;
  EXPECT_NE(replies.find("{\"id\":5,\"err\":\"command Load_State not found\"}\n"),
            std::string::npos);
  EXPECT_NE(
      replies.find("{\"id\":null,\"err\":\"bad request: expected ident at line 1 column 2\"}"),
      std::string::npos);
  EXPECT_EQ(std::count(replies.begin(), replies.end(), '\n'), 6);

  const std::string bad_flag = std::string(SAYDECK_IPC_PATH) + " --steam-root 2>/dev/null";
  EXPECT_NE(std::system(bad_flag.c_str()), 0);
}

} // namespace
