// The URL and proxy rules of the joke-line client's WinHTTP transport (libcurl has its own).

#include "goof_url.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using appcore::detail::parse_url;
using appcore::detail::Proxy;
using appcore::detail::resolve;

// Where a URL sends its request: "host:port/target", "https://" first for TLS; or the
// failure's text.
std::string where(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed) {
    return parsed.error().display();
  }
  return (parsed->secure ? "https://" : "") + parsed->host + ":" + std::to_string(parsed->port) +
         parsed->target;
}

TEST(GoofUrlParse, TakesHttpAndHttpsAndNamesNothingItCannotRequest) {
  struct Case {
    const char* url;
    const char* where;
  };
  const Case cases[] = {
      {"http://h/api/goof", "h:80/api/goof"},
      {"HTTPS://h:8443", "https://h:8443/"},
      {"http://[::1]:8/a/./b/../c?x=1#part", "[::1]:8/a/c?x=1"},
      {"http://h:/x?", "h:80/x?"},
      {"http://h?q", "h:80/?q"},
      {"ftp://h/x", "couldn't reach the goof server: builder error for url (ftp://h/x)"},
      // Not URLs this client takes: no guessing, no credentials, nothing but printable ASCII.
      {"h/x", "couldn't reach the goof server: builder error"},
      {"http://u:p@h/x", "couldn't reach the goof server: builder error"},
      {"http://h:65536/", "couldn't reach the goof server: builder error"},
      {"http://h:8a/", "couldn't reach the goof server: builder error"},
      {"http://h/caf\xC3\xA9", "couldn't reach the goof server: builder error"},
      {"http://h/a\tb", "couldn't reach the goof server: builder error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(where(c.url), c.where) << c.url;
  }
}

TEST(GoofUrlResolve, ReadsALocationAsBrowsersDo) {
  const auto base = parse_url("http://h:8/a/b/c?q");
  ASSERT_TRUE(base);
  struct Case {
    const char* location;
    const char* where;
  };
  const Case cases[] = {
      {"g", "h:8/a/b/g"},
      {"../g", "h:8/a/g"},
      {"../../../../g", "h:8/g"},
      {"/g/./x/../y", "h:8/g/y"},
      {"?y", "h:8/a/b/c?y"},
      {"g#part", "h:8/a/b/g"},
      {"", "h:8/a/b/c?q"},
      {"//other:9/x", "other:9/x"},
      {"https://other/x", "https://other:443/x"},
      {" /a b/\xC3\xA9 ", "h:8/a%20b/%C3%A9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(where(resolve(*base, c.location)), c.where) << c.location;
  }
}

TEST(GoofProxy, ReadsTheEnvironmentAsLibcurlDoes) {
  struct Case {
    std::map<std::string, std::string> environment;
    const char* url;
    Proxy::Kind kind;
    const char* server;
  };
  using Kind = Proxy::Kind;
  const Case cases[] = {
      {{}, "http://h/", Kind::system, ""},
      {{{"http_proxy", "http://p:3128/"}}, "http://h/", Kind::named, "p:3128"},
      {{{"HTTP_PROXY", "p:1"}}, "http://h/", Kind::system, ""},
      {{{"http_proxy", "p:1"}}, "https://h/", Kind::system, ""},
      {{{"HTTPS_PROXY", "p"}}, "https://h/", Kind::named, "p:1080"},
      {{{"ALL_PROXY", "[::1]:2"}}, "https://h/", Kind::named, "[::1]:2"},
      {{{"http_proxy", "socks5://p:1"}}, "http://h/", Kind::unusable, ""},
      {{{"http_proxy", "http://u:pw@p:1"}}, "http://h/", Kind::unusable, ""},
      {{{"http_proxy", "p:1"}, {"no_proxy", "other, example.com"}},
       "http://api.example.com/",
       Kind::direct,
       ""},
      {{{"http_proxy", "p:1"}, {"NO_PROXY", " .Example.COM "}},
       "http://example.com/",
       Kind::direct,
       ""},
      {{{"http_proxy", "p:1"}, {"no_proxy", "example.com"}},
       "http://badexample.com/",
       Kind::named,
       "p:1"},
      {{{"http_proxy", "p:1"}, {"no_proxy", "*"}}, "http://h/", Kind::direct, ""},
      {{{"http_proxy", "p:1"}, {"no_proxy", "::1"}}, "http://[::1]/", Kind::direct, ""},
  };
  for (const Case& c : cases) {
    const auto lookup = [&c](const char* name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? std::nullopt : std::optional(found->second);
    };
    const Proxy proxy = appcore::detail::proxy_for(*parse_url(c.url), lookup);
    EXPECT_EQ(proxy.kind, c.kind) << c.url;
    EXPECT_EQ(proxy.server, c.server) << c.url;
  }
}

} // namespace
