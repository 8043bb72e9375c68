/*
 * Checks how parse_command_line() turns a list of arguments into settings, a request for help or a
 * one-line fault. Its second argument is the data directory used when --data is absent. Faults are
 * compared as whole strings, so a reworded message or a changed range must be changed here too.
 */
#include "config.hpp"

#include <gtest/gtest.h>

namespace {

using goofd::parse_command_line;

TEST(CommandLine, ReadsEveryFlag) {
  // Both spellings are covered, a flag followed by its value and --https=VALUE in one argument.
  // --trusted-proxy is given twice because it adds to a list.
  const auto r = parse_command_line({"--http",
                                     "127.0.0.1:0",
                                     "--https=[::1]:8443",
                                     "--cert",
                                     "c.pem",
                                     "--key",
                                     "k.pem",
                                     "--rate",
                                     "30",
                                     "--burst",
                                     "0",
                                     "--seed",
                                     "42",
                                     "--data",
                                     "/d",
                                     "--trusted-proxy",
                                     "10.0.0.1",
                                     "--trusted-proxy",
                                     "10.1.0.0/16",
                                     "--max-connections",
                                     "9",
                                     "--head-timeout",
                                     "0.5",
                                     "--body-timeout",
                                     "3",
                                     "--redis",
                                     "localhost:6379",
                                     "--threads",
                                     "2"},
                                    "/default");
  ASSERT_TRUE(r) << r.error();
  const goofd::config& c = r->settings;
  ASSERT_EQ(c.http.size(), 1U);
  EXPECT_EQ(c.http[0].host, "127.0.0.1");
  // Port 0 is accepted: binding to it lets the system pick a free port.
  EXPECT_EQ(c.http[0].port, 0);
  // The brackets only part the IPv6 address from the port and are not kept in the host.
  EXPECT_EQ(c.https[0].host, "::1");
  EXPECT_EQ(c.https[0].port, 8443);
  EXPECT_EQ(c.rate_per_minute, 30U);
  EXPECT_EQ(c.burst, 0U);
  // A burst of 0 turns limiting off even though the rate is 30.
  EXPECT_FALSE(c.rate_limited());
  EXPECT_EQ(c.seed, 42U);
  EXPECT_EQ(c.data_dir, "/d");
  EXPECT_EQ(c.trusted_proxies, (std::vector<std::string>{"10.0.0.1", "10.1.0.0/16"}));
  EXPECT_EQ(c.max_connections, 9U);
  // Timeouts are given in seconds and held in milliseconds, so 0.5 becomes 500 and the fraction is
  // not lost.
  EXPECT_EQ(c.head_timeout.count(), 500);
  EXPECT_EQ(c.body_timeout.count(), 3000);
  EXPECT_EQ(c.redis->host, "localhost");
  EXPECT_EQ(c.threads, 2U);
}

TEST(CommandLine, DefaultsAndHelp) {
  const auto r = parse_command_line({"--http", "0.0.0.0:8080"}, "/default");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->settings.data_dir, "/default");
  EXPECT_TRUE(r->settings.rate_limited());
  EXPECT_FALSE(r->settings.seed);
  // "bad" has no port and would be a fault by itself, but --help wins even when it comes after the
  // faulty flag.
  const auto help = parse_command_line({"--http", "bad", "--help"}, "");
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->help);
}

TEST(CommandLine, FaultsNameTheFlag) {
  struct Case {
    std::vector<std::string> args;
    std::string fault;
  };
  // Cases about other flags start with the valid listener h:1, so the missing-listener fault can't
  // hide the one under test. 65536 is one past the highest port. The -1 after --rate is read as
  // its value, not as another flag.
  const std::vector<Case> cases{
      {{}, "no listener: give --http HOST:PORT or --https HOST:PORT (see --help)"},
      {{"--http", "127.0.0.1:0", "--verbose"}, "unknown flag --verbose (see --help)"},
      {{"--http"}, "--http: expected a value"},
      {{"--http", "8080"}, "--http 8080: expected HOST:PORT"},
      {{"--http", ":8080"}, "--http :8080: expected HOST:PORT, the host is missing"},
      {{"--http", "h:65536"}, "--http h:65536: the port must be a number from 0 to 65535"},
      {{"--http", "[::1:80"}, "--http [::1:80: expected [ADDRESS]:PORT"},
      {{"--http", "h:1", "--rate", "-1"}, "--rate -1: expected a whole number from 0 to 1000000"},
      {{"--http", "h:1", "--max-connections", "0"},
       "--max-connections 0: expected a whole number from 1 to 1000000"},
      {{"--http", "h:1", "--head-timeout", "0"},
       "--head-timeout 0: expected a number of seconds above 0"},
      {{"--https", "h:1"}, "--https needs --cert FILE and --key FILE"},
      {{"--http", "h:1", "--cert", "c"}, "--cert and --key are only used with --https HOST:PORT"},
  };
  for (const Case& c : cases) {
    const auto r = parse_command_line(c.args, "");
    // Stops the test at the first accepted command line, since error() may only be read on a
    // failure.
    ASSERT_FALSE(r) << c.fault;
    EXPECT_EQ(r.error(), c.fault);
  }
}

} // namespace
