// saydeck-ipc on Windows: a first start that finds Steam through the registry, as a player's
// machine does.

#include "appcore/store.hpp"
#include "bindcore/files.hpp"
#include "command_world.hpp"
#include "testing/platform.hpp"
#include "testing/steam_registry.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

namespace json = bindcore::json;
using testing_support::native;

TEST(IpcOnWindows, FirstStartFindsSteamThroughTheRegistry) {
  const testing_support::TempDir home;
  const std::string steam = home / "Игры/Steam 😀";
  const std::string cfg =
      steam + native("/steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg");
  ASSERT_TRUE(bindcore::create_dirs(cfg));
  const testing_support::SteamPathValue registry;
  ASSERT_TRUE(registry.set_path(steam));

  const json::Value reply = command_testing::ipc_reply(home, R"({"id":1,"cmd":"load_state"})",
                                                       {"--data-dir", home / "data"});
  const json::Value* ok = reply.find("ok");
  ASSERT_NE(ok, nullptr) << json::write(reply);
  ASSERT_NE(ok->find("detected_cfg_dir"), nullptr);
  EXPECT_EQ(ok->find("detected_cfg_dir")->as_string(), cfg);
  auto saved = bindcore::read_file(home / "data/profile.json");
  ASSERT_TRUE(saved);
  auto stored = json::parse_as(*saved, appcore::decode_stored);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->settings.cfg_dir, cfg);
}

TEST(IpcOnWindows, Cs2BindsOfTheAccountSteamRuns) {
  const testing_support::TempDir home;
  const std::string steam = home / "Steam";
  const auto keys_of = [&steam](const char* account) {
    return steam + native("/userdata/") + account +
           native("/730/local/cfg/cs2_user_keys_0_slot0.vcfg");
  };
  // loginusers.vdf names account 5, but Steam runs with account 7 signed in.
  ASSERT_TRUE(bindcore::create_dirs(steam + native("/config")));
  testing_support::write_file(home.path() / "Steam/config/loginusers.vdf",
                              R"("users" { "76561197960265733" { "MostRecent" "1" } })");
  for (const char* account : {"5", "7"}) {
    ASSERT_TRUE(bindcore::create_dirs(keys_of(account).substr(0, keys_of(account).rfind('\\'))));
    ASSERT_TRUE(bindcore::write_atomic(keys_of(account),
                                       std::string(R"("config" { "bindings" { "KP_1" "slot)") +
                                           account + R"(" } })"));
  }
  const testing_support::SteamPathValue registry;
  ASSERT_TRUE(registry.set_path(steam));
  const testing_support::ActiveUserValue active;
  ASSERT_TRUE(active.set_dword(7));

  const json::Value reply = command_testing::ipc_reply(
      home, R"({"id":1,"cmd":"cs2_binds","args":{"cfgDir":""}})", {"--data-dir", home / "data"});
  const json::Value* ok = reply.find("ok");
  ASSERT_NE(ok, nullptr) << json::write(reply);
  const json::Value* binds = ok->find("binds");
  ASSERT_NE(binds, nullptr) << json::write(reply);
  ASSERT_EQ(binds->as_array().size(), 1U) << json::write(reply);
  EXPECT_EQ(binds->as_array()[0].find("command")->as_string(), "slot7");
  EXPECT_EQ(binds->as_array()[0].find("from")->as_string(), keys_of("7"));
  const json::Value* unread = ok->find("unread");
  ASSERT_NE(unread, nullptr) << json::write(reply);
  EXPECT_TRUE(unread->is_null()) << json::write(reply);
}

} // namespace
