// The goof command against a real joke-line server on 127.0.0.1.

#include "command_world.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

using command_testing::FakeWorld;
using command_testing::InlineRunner;
using command_testing::text_of;

class GoofCommand : public ::testing::Test {
protected:
  std::string call(std::string_view name, std::string_view args) {
    std::optional<saydeck::Reply> reply;
    EXPECT_TRUE(commands.dispatch(name, args, [&](saydeck::Reply r) { reply = std::move(r); }));
    EXPECT_TRUE(reply.has_value()) << name << " did not reply";
    return reply ? text_of(*reply) : "";
  }

  FakeWorld world;
  InlineRunner runner;
  saydeck::Dispatcher commands{world, runner};
};

TEST_F(GoofCommand, AsksTheServiceAndPassesItsTextsOn) {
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

} // namespace
