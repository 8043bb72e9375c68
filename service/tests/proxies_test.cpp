/*
 * Checks which address trusted_proxies::client() settles on for a peer and its X-Forwarded-For
 * header, and how parse() reports entries it refuses.
 */
#include "server.hpp"

#include <gtest/gtest.h>

namespace {

using boost::asio::ip::make_address;
using goofd::trusted_proxies;

TEST(TrustedProxies, ForwardedForCountsOnlyFromTrustedPeers) {
  const auto proxies = trusted_proxies::parse({"10.0.0.1", "192.168.0.0/16", "::1"});
  ASSERT_TRUE(proxies) << proxies.error();
  struct Case {
    std::string peer;
    std::string forwarded_for;
    std::string client;
  };
  const std::vector<Case> cases{
      {"203.0.113.9", "1.2.3.4", "203.0.113.9"}, // untrusted peer: its header is ignored
      {"10.0.0.1", "1.2.3.4", "1.2.3.4"},
      {"::ffff:10.0.0.1", "1.2.3.4", "1.2.3.4"}, // a dual-stack listener's view of it
      {"::1", "2001:db8::7", "2001:db8::7"},
      {"10.0.0.1", "", "10.0.0.1"},
      {"10.0.0.1", "6.6.6.6, 1.2.3.4, 192.168.4.4", "1.2.3.4"}, // skips trusted hops only
      {"10.0.0.1", "1.2.3.4 , not-an-address", "10.0.0.1"},
      {"10.0.0.1", "192.168.1.1", "192.168.1.1"}, // all trusted: the first hop known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proxies->client(make_address(c.peer), c.forwarded_for).to_string(), c.client)
        << c.peer << " / " << c.forwarded_for;
  }
}

TEST(TrustedProxies, BadEntriesAreNamed) {
  // 33 and 129 are one past the longest IPv4 and IPv6 prefixes. A host name is refused, as only
  // addresses are taken.
  for (const std::string bad : {"proxy.example", "10.0.0.0/33", "::1/129", ""}) {
    const auto r = trusted_proxies::parse({bad});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "--trusted-proxy " + bad + ": expected an IP address or ADDRESS/PREFIX");
  }
}

} // namespace
