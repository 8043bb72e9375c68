/*
 * Turns the command line into a checked config, or into one line of text saying what is wrong. A
 * table maps each flag to a setter that parses the value and writes it straight into the settings.
 * The argument loop splits names from values and runs the setters, stopping at the first problem.
 * Rules that involve several flags are tested after the loop, so the flags may come in any order.
 */
#include "config.hpp"

#include "goofd/model_engine.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace goofd {
namespace {

tl::unexpected<std::string> fault(const std::string& flag, const std::string& what) {
  return tl::unexpected(flag + ": " + what);
}

// Accepts text only if the whole of it is one number that fits T: "", " 80", "+80" and "80x" all
// fail. For "80x" out has already been set to 80 when false is returned, so callers must not use
// out after a failure.
template <class T>
bool parse_whole(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Accepts fractions, above 0 and up to one day, and writes out only on success. Rounding up keeps
// a tiny value from turning into a zero timeout: 0.0001 becomes 1 ms, and 1.5 becomes 1500 ms.
bool parse_seconds(const std::string& text, std::chrono::milliseconds& out) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, seconds);
  // from_chars also reads "inf" and "nan". The isfinite test is needed for the latter, because
  // both range comparisons are false for a NaN.
  if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(seconds) ||
      seconds <= 0 || seconds > 86'400) {
    return false;
  }
  out = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
  return true;
}

} // namespace

// The defaults quoted here are plain text and are not read from config, so a changed default has
// to be changed here too. The same goes for a flag added to the table in parse_command_line.
std::string help_text() {
  return R"(Usage: saydeck-goofd [FLAGS]
The joke-line service: answers POST /api/goof with one chat line for Saydeck.

Listeners (at least one; each prints "listening on URL" once it accepts):
  --http HOST:PORT          plain HTTP, for running behind a reverse proxy (port 0: any free)
  --https HOST:PORT         HTTPS with the certificate below (port 0: any free)
  --cert FILE               certificate chain, PEM; read again on SIGHUP
  --key FILE                private key, PEM; read again on SIGHUP

Limits:
  --rate PER_MINUTE         lines per client and minute (default 20; 0: no limit)
  --burst N                 lines a client may ask for at once (default 5; 0: no limit)
  --redis HOST:PORT         share the per-client limit among copies through Redis
  --trusted-proxy ADDR      a proxy (address or ADDR/PREFIX) whose X-Forwarded-For is
                            believed; may be given more than once
  --max-connections N       open connections at most (default 1024)
  --head-timeout SECONDS    time for a request head, and the keep-alive wait (default 10)
  --body-timeout SECONDS    time for a request body and for writing a reply (default 10)

Lines:
  --data DIR                the line generator's data folder
  --seed N                  make the generator's choices repeatable

Language model (optional; without it the grammar answers alone):
  --model-url URL           an OpenAI-compatible API's base URL, e.g. http://127.0.0.1:8080/v1
  --model NAME              the model to ask (needed with --model-url)
  --model-key-file FILE     the API key, one line; sent only as a bearer token, never logged
  --model-timeout SECONDS   time for the model's answer (default 8); the grammar answers
                            instead when it runs out, or when the answer is not usable
  --model-ca-file FILE      certificates (PEM) to trust for an https URL, besides the system's

Other:
  --threads N               I/O threads (default: one per core)
  --help                    print this and exit

Signals: SIGHUP reloads the certificate; SIGTERM and SIGINT stop taking new requests,
let those in flight finish, then exit.
)";
}

// Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:8080"
// gives host "::1" and port 8080. Without brackets the last colon divides the two. The host is
// only checked for being non-empty; nothing is looked up.
tl::expected<host_port, std::string> parse_host_port(const std::string& text) {
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // The size test comes first so that text[close + 1] is not read when the bracket ends the
    // text, as in "[::1]".
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return tl::unexpected(std::string("expected [ADDRESS]:PORT"));
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
      return tl::unexpected(std::string("expected HOST:PORT"));
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  host_port out;
  out.host = host;
  if (host.empty()) {
    return tl::unexpected(std::string("expected HOST:PORT, the host is missing"));
  }
  // No range is tested here, so the upper bound is whatever the type of out.port can hold. An
  // empty port, as in "localhost:", fails here as well.
  if (!parse_whole(port, out.port)) {
    return tl::unexpected(std::string("the port must be a number from 0 to 65535"));
  }
  return out;
}

// The setters hold references to out.settings and to the locals below, so they may only run inside
// this call.
tl::expected<command_line, std::string> parse_command_line(const std::vector<std::string>& args,
                                                           const std::string& default_data_dir) {
  command_line out;
  config& c = out.settings;
  c.data_dir = default_data_dir;

  using setter = std::function<std::optional<std::string>(const std::string&)>;
  // Each helper from here on builds a setter that returns nullopt on success or the problem's
  // text. This one appends, so giving --http twice opens two listeners.
  const auto endpoint = [](std::vector<host_port>& list) {
    return [&list](const std::string& v) -> std::optional<std::string> {
      auto parsed = parse_host_port(v);
      if (!parsed) {
        return parsed.error();
      }
      list.push_back(*parsed);
      return std::nullopt;
    };
  };
  // Parses into a local n, so target keeps its old value when the text is no number or lies
  // outside low to high, both of which are allowed values.
  const auto whole = [](auto& target, auto low, auto high) {
    return [&target, low, high](const std::string& v) -> std::optional<std::string> {
      std::remove_reference_t<decltype(target)> n{};
      if (!parse_whole(v, n) || n < low || n > high) {
        return "expected a whole number from " + std::to_string(low) + " to " +
               std::to_string(high);
      }
      target = n;
      return std::nullopt;
    };
  };
  const auto seconds = [](std::chrono::milliseconds& target) {
    return [&target](const std::string& v) -> std::optional<std::string> {
      if (!parse_seconds(v, target)) {
        return std::string("expected a number of seconds above 0");
      }
      return std::nullopt;
    };
  };
  const auto text = [](std::string& target) {
    return [&target](const std::string& v) -> std::optional<std::string> {
      if (v.empty()) {
        return std::string("expected a value");
      }
      target = v;
      return std::nullopt;
    };
  };

  // Holding places for --seed and --trusted-proxy: whole and text need a plain variable to write
  // to, and the setters then pass the value on to the settings.
  std::uint64_t seed = 0;
  std::string proxy;
  bool model_flags = false; // a --model* flag other than --model-url
  // Wraps a setter so that its use is remembered. The inner setter is captured by value because
  // the one passed in is a temporary that is gone once the table is built.
  const auto model_flag = [&model_flags](const setter& set) {
    return [&model_flags, set](const std::string& v) {
      model_flags = true;
      return set(v);
    };
  };
  const std::map<std::string, setter> flags{
      {"--http", endpoint(c.http)},
      {"--https", endpoint(c.https)},
      {"--cert", text(c.cert_file)},
      {"--key", text(c.key_file)},
      {"--rate", whole(c.rate_per_minute, 0U, 1'000'000U)},
      {"--burst", whole(c.burst, 0U, 1'000'000U)},
      {"--seed",
       [&](const std::string& v) {
         // The seed is stored even when r holds a problem, but the loop below then returns the
         // fault and the settings are dropped. --trusted-proxy works the same way.
         auto r = whole(seed, std::uint64_t{0}, UINT64_MAX)(v);
         c.seed = seed;
         return r;
       }},
      {"--data", text(c.data_dir)},
      {"--trusted-proxy",
       [&](const std::string& v) {
         auto r = text(proxy)(v);
         c.trusted_proxies.push_back(proxy);
         return r;
       }},
      {"--max-connections", whole(c.max_connections, std::size_t{1}, std::size_t{1'000'000})},
      {"--head-timeout", seconds(c.head_timeout)},
      {"--body-timeout", seconds(c.body_timeout)},
      {"--redis",
       [&](const std::string& v) -> std::optional<std::string> {
         auto parsed = parse_host_port(v);
         if (!parsed) {
           return parsed.error();
         }
         // Assigns rather than appends, so the last --redis given wins.
         c.redis = *parsed;
         return std::nullopt;
       }},
      {"--threads", whole(c.threads, 1U, 256U)},
      {"--model-url",
       [&](const std::string& v) -> std::optional<std::string> {
         // The parsed URL is used only as a check, so that a bad one is reported at start-up; the
         // settings keep the text as typed.
         if (auto url = parse_model_url(v); !url) {
           return url.error();
         }
         c.model_url = v;
         return std::nullopt;
       }},
      {"--model", model_flag(text(c.model_name))},
      {"--model-key-file", model_flag(text(c.model_key_file))},
      {"--model-timeout", model_flag(seconds(c.model_timeout))},
      {"--model-ca-file", model_flag(text(c.model_ca_file))},
  };

  // --help wins over any fault in the other flags.
  if (std::find(args.begin(), args.end(), "--help") != args.end() ||
      std::find(args.begin(), args.end(), "-h") != args.end()) {
    // Returns before any flag is read, so the settings hold little more than defaults and the
    // caller must look at help first. The search covers values too: "--data --help" also prints
    // the help.
    out.help = true;
    return out;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Splits "--rate=20" at the first equals sign, so "--data=a=b" gives the value "a=b". The
    // value has to be copied out before the name is cut short.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const auto found = flags.find(name);
    if (found == flags.end()) {
      return tl::unexpected("unknown flag " + name + " (see --help)");
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        return fault(name, "expected a value");
      }
      // Takes the next argument whatever it looks like and moves i past it: in "--cert --key",
      // "--key" becomes the certificate's file name. "--cert=" does not get here, as its value is
      // present but empty.
      value = args[++i];
    }
    // The flag and its value lead the message, for example "--threads 0: expected a whole number
    // from 1 to 256".
    if (auto problem = found->second(*value)) {
      return fault(name + " " + *value, *problem);
    }
  }

  if (c.http.empty() && c.https.empty()) {
    return tl::unexpected(
        std::string("no listener: give --http HOST:PORT or --https HOST:PORT (see --help)"));
  }
  // Both files are needed together, so one without the other is refused as well.
  if (!c.https.empty() && (c.cert_file.empty() || c.key_file.empty())) {
    return tl::unexpected(std::string("--https needs --cert FILE and --key FILE"));
  }
  if (c.https.empty() && (!c.cert_file.empty() || !c.key_file.empty())) {
    return tl::unexpected(std::string("--cert and --key are only used with --https HOST:PORT"));
  }
  if (c.asks_model() && c.model_name.empty()) {
    return tl::unexpected(std::string("--model-url needs --model NAME"));
  }
  // The settings alone can't show whether --model-timeout was given, since it has a default; hence
  // the separate model_flags.
  if (!c.asks_model() && model_flags) {
    return tl::unexpected(
        std::string("--model, --model-key-file, --model-timeout and --model-ca-file are only "
                    "used with --model-url URL"));
  }
  return out;
}

} // namespace goofd
