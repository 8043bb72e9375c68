// URLs and proxies for the joke-line client's WinHTTP transport: text work only, so that it
// builds, and is tested, on every platform.

#include "goof_url.hpp"

#include "bindcore/text.hpp"

#include <algorithm>
#include <utility>

namespace appcore::detail {
namespace {

using bindcore::text::equal_no_case;
using bindcore::text::lower_ascii;

// Compares ranges because std::isalpha depends on the locale and is undefined for a negative char.
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The port stays empty when none was written, since the default is the caller's to choose: 80 or
// 443 for a URL, 1080 for a proxy.
struct Authority {
  std::string host; // as written, an IPv6 address in its brackets
  std::optional<std::uint16_t> port;
};

// "host", "host:port" or "[v6]:port". No user information: nothing here sends credentials.
std::optional<Authority> parse_authority(std::string_view text) {
  Authority out;
  std::string_view port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    // A close at index 1 is "[]", an address with nothing in it.
    if (close == std::string_view::npos || close == 1) {
      return std::nullopt;
    }
    const std::string_view address = text.substr(1, close - 1);
    // Only hex digits, colons and dots pass, so an address with a zone, such as "[fe80::1%eth0]",
    // is refused.
    if (!std::all_of(address.begin(), address.end(), [](char c) {
          return is_digit(c) || (lower_ascii(c) >= 'a' && lower_ascii(c) <= 'f') || c == ':' ||
                 c == '.';
        })) {
      return std::nullopt;
    }
    out.host = text.substr(0, close + 1);
    text.remove_prefix(close + 1);
    // Only a port may follow the bracket: "[::1]:80" passes and "[::1]x" doesn't.
    if (!text.empty() && !text.starts_with(':')) {
      return std::nullopt;
    }
    port = text.empty() ? text : text.substr(1);
  } else {
    const std::size_t colon = text.find(':');
    // Without a colon the count is npos and the whole text is the host. An IPv6 address without
    // brackets fails below: "::1" leaves an empty host.
    out.host = text.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    // '@' isn't among these characters, which refuses "user@h". In "user:pw@h" the host is "user",
    // and the port "pw@h" fails the digit check.
    if (out.host.empty() || !std::all_of(out.host.begin(), out.host.end(), [](char c) {
          return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
        })) {
      return std::nullopt;
    }
  }
  // "h:" with nothing after the colon counts as no port.
  if (!port.empty()) {
    // At most five digits keeps the value at 99999 or less, so std::stoi can't throw.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) {
      return std::nullopt;
    }
    const int value = std::stoi(std::string(port));
    if (value < 1 || value > 65535) {
      return std::nullopt;
    }
    out.port = static_cast<std::uint16_t>(value);
  }
  return out;
}

// RFC 3986's removal of "." and ".." segments from a path.
std::string remove_dot_segments(std::string in) {
  std::string out;
  const auto drop_last = [&out] {
    // Without a slash rfind() gives npos, the minimum is then the size, and nothing is erased.
    // That is how a ".." above the root is ignored.
    out.erase(std::min(out.size(), out.rfind('/')));
  };
  // Moves the path segment by segment from `in` to `out`. For "/a/b/../c", `out` grows to "/a/b";
  // "/../c" then becomes "/c" and takes "/b" off again, and the result is "/a/c".
  while (!in.empty()) {
    if (in.starts_with("../") || in.starts_with("./")) {
      in.erase(0, in.find('/') + 1);
    } else if (in.starts_with("/./") || in == "/.") {
      // A final "/." becomes "/", so "/a/." keeps its closing slash and gives "/a/".
      in.replace(0, in.size() == 2 ? 2 : 3, "/");
    } else if (in.starts_with("/../") || in == "/..") {
      in.replace(0, in.size() == 3 ? 3 : 4, "/");
      drop_last();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // Searching from 1 skips the segment's own leading slash, which moves along with it.
      const std::size_t end = in.find('/', 1);
      out += in.substr(0, end);
      in.erase(0, end == std::string::npos ? in.size() : end);
    }
  }
  return out;
}

// Whether a no_proxy list names `host`: "*", the host itself, or a domain it is in.
bool bypassed(std::string_view list, std::string_view host) {
  // Url::host keeps the brackets of an IPv6 address. They come off here and off each entry below,
  // so either spelling in the list matches.
  if (host.starts_with('[')) {
    host = host.substr(1, host.size() - 2);
  }
  while (!list.empty()) {
    const std::size_t comma = std::min(list.find(','), list.size());
    std::string_view entry = list.substr(0, comma);
    list.remove_prefix(std::min(comma + 1, list.size()));
    // A leading dot is dropped, so ".example.com" means the same as "example.com" and matches the
    // bare host too.
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '.')) {
      entry.remove_prefix(1);
    }
    while (!entry.empty() && entry.back() == ' ') {
      entry.remove_suffix(1);
    }
    if (entry.starts_with('[') && entry.ends_with(']')) {
      entry = entry.substr(1, entry.size() - 2);
    }
    // The character before the matching end must be a dot: "example.com" covers "a.example.com"
    // but not "badexample.com". The length test comes first so that the index can't wrap below
    // zero.
    if (entry == "*" || equal_no_case(host, entry) ||
        (host.size() > entry.size() && !entry.empty() &&
         host[host.size() - entry.size() - 1] == '.' &&
         equal_no_case(host.substr(host.size() - entry.size()), entry))) {
      return true;
    }
  }
  return false;
}

} // namespace

tl::expected<Url, GoofError> parse_url(std::string text) {
  const auto not_a_url = [] {
    return tl::unexpected(transport_failure(BUILDER, std::nullopt));
  };
  // Refuses control characters, spaces, DEL and non-ASCII bytes before anything is split, so a
  // line break can't get into the request line.
  if (std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F;
      })) {
    return not_a_url();
  }
  const std::size_t scheme_end = text.find("://");
  const std::string_view scheme = std::string_view(text).substr(0, scheme_end);
  if (scheme_end == std::string::npos || scheme.empty() || !is_alpha(scheme[0]) ||
      !std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
      })) {
    return not_a_url();
  }
  std::string_view rest = std::string_view(text).substr(scheme_end + 3);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const auto authority = parse_authority(rest.substr(0, authority_end));
  if (!authority) {
    return not_a_url();
  }
  if (!equal_no_case(scheme, "http") && !equal_no_case(scheme, "https")) {
    return tl::unexpected(transport_failure(BUILDER, text));
  }
  rest.remove_prefix(authority_end);
  // The fragment goes first, so a '?' inside it isn't taken for the start of a query. The query is
  // then kept apart, because dots in it aren't path segments.
  rest = rest.substr(0, rest.find('#'));
  const std::size_t query = std::min(rest.find('?'), rest.size());
  Url url;
  url.secure = equal_no_case(scheme, "https");
  url.host = authority->host;
  url.port = authority->port.value_or(url.secure ? 443 : 80);
  url.target = remove_dot_segments(std::string(rest.substr(0, query)));
  if (!url.target.starts_with('/')) {
    url.target.insert(0, "/");
  }
  url.target += rest.substr(query);
  // Must come last, since `scheme` and `rest` are views into `text`. The stored text is as it was
  // written, fragment and dot segments included.
  url.text = std::move(text);
  return url;
}

std::string resolve(const Url& base, std::string_view location) {
  location = bindcore::text::trim(location, " \t"); // HTTP's optional white space
  std::string ref;
  for (const char c : location.substr(0, location.find('#'))) {
    const auto byte = static_cast<unsigned char>(c);
    // A space becomes "%20" and the bytes C3 A9 become "%C3%A9". A '%' is left alone, so what is
    // already escaped isn't escaped twice.
    if (byte == ' ' || byte >= 0x80) {
      constexpr std::string_view HEX = "0123456789ABCDEF";
      ref += '%';
      ref += HEX[byte / 16];
      ref += HEX[byte % 16];
    } else {
      ref += c;
    }
  }
  const std::size_t colon = ref.find(':');
  // A colon after the first '/' or '?' belongs to the path or query, as in "a?b:c", and makes no
  // scheme.
  if (colon != std::string::npos && colon < ref.find_first_of("/?")) {
    return ref; // it has a scheme of its own
  }
  const std::string scheme = base.secure ? "https:" : "http:";
  if (ref.starts_with("//")) {
    return scheme + ref;
  }
  const std::string_view text = base.text;
  const std::string origin(text.substr(0, text.find_first_of("/?#", scheme.size() + 2)));
  const std::string_view path = std::string_view(base.target).substr(0, base.target.find('?'));
  if (ref.empty()) {
    return origin + base.target;
  }
  if (ref.starts_with('?')) {
    return origin + std::string(path) + ref;
  }
  if (ref.starts_with('/')) {
    return origin + ref;
  }
  // Replaces what follows the last slash of the base's path: "c" seen from "/a/b" gives "/a/c".
  // Dot segments are left in, and post_json() passes the result to parse_url(), which removes
  // them.
  return origin + std::string(path.substr(0, path.rfind('/') + 1)) + ref;
}

Proxy proxy_for(const Url& url, const Environment& environment) {
  std::optional<std::string> value =
      url.secure ? environment("https_proxy") : environment("http_proxy");
  if (!value && url.secure) {
    value = environment("HTTPS_PROXY");
  }
  // Each name is looked up only while nothing has been found, so the scheme's own variable wins
  // over the general ones.
  for (const char* name : {"all_proxy", "ALL_PROXY"}) {
    if (!value) {
      value = environment(name);
    }
  }
  if (!value) {
    // The default kind is system. The no_proxy list is read only when a variable names a proxy, so
    // alone it doesn't override the system's settings.
    return {};
  }
  auto no_proxy = environment("no_proxy");
  if (!no_proxy) {
    no_proxy = environment("NO_PROXY");
  }
  if (no_proxy && bypassed(*no_proxy, url.host)) {
    return {Proxy::Kind::direct, {}};
  }
  std::string_view text = *value;
  if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    if (!equal_no_case(text.substr(0, scheme), "http")) {
      return {Proxy::Kind::unusable, {}};
    }
    text.remove_prefix(scheme + 3);
  }
  text = text.substr(0, text.find('/'));
  const auto authority = parse_authority(text);
  if (!authority) {
    // Credentials end up here, as parse_authority() refuses them. The result is unusable rather
    // than direct, so the call fails and doesn't go around the proxy the user named.
    return {Proxy::Kind::unusable, {}};
  }
  // libcurl's default proxy port.
  const std::string server = authority->host + ":" + std::to_string(authority->port.value_or(1080));
  return {Proxy::Kind::named, server};
}

} // namespace appcore::detail
