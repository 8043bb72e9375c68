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

  testing_support::write_file(home.path() / "requests", R"({"id":1,"cmd":"load_state"})"
                                                        "\n");
  ASSERT_EQ(testing_support::run_program(command_testing::ipc_program(),
                                         {"--data-dir", home / "data"}, home / "requests",
                                         home / "replies"),
            0);
  auto reply = json::parse(testing_support::read_file(home.path() / "replies"));
  ASSERT_TRUE(reply);
  const json::Value* ok = reply->find("ok");
  ASSERT_NE(ok, nullptr) << json::write(*reply);
  ASSERT_NE(ok->find("detected_cfg_dir"), nullptr);
  EXPECT_EQ(ok->find("detected_cfg_dir")->as_string(), cfg);
  auto saved = bindcore::read_file(home / "data/profile.json");
  ASSERT_TRUE(saved);
  auto stored = json::parse_as(*saved, appcore::decode_stored);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->settings.cfg_dir, cfg);
}

} // namespace
