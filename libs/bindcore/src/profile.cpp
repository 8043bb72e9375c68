/*
 * Builds, checks and converts a profile, which is a version and a list of pages whose slots pair a
 * key with a message text. JSON decoding works from the profile down through pages to slots and
 * passes the first fault up, and the to_json functions build the same shape back. Decoding looks
 * at shape only; the rules on page count and keys belong to validate, which has to be called
 * separately. It stops at the first broken rule or returns the list of distinct keys.
 */
#include "bindcore/profile.hpp"

#include "bindcore/sanitize.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

namespace bindcore {
namespace {

constexpr std::size_t KEY_NAME_MAX = 32;

// The keypad's 0 to 9, then / and *, by the names CS2 gives them. The previous game's names
// for the same keys (kp_ins, kp_end, kp_slash ...) still pass the key-name rule, but CS2 binds
// nothing to them.
constexpr std::array<std::string_view, 12> DEFAULT_KEYS{"kp_0", "kp_1", "kp_2",      "kp_3",
                                                        "kp_4", "kp_5", "kp_6",      "kp_7",
                                                        "kp_8", "kp_9", "kp_divide", "kp_multiply"};

// Upper-case letters are not accepted, and nothing here folds them to lower case.
[[nodiscard]] bool is_key_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

[[nodiscard]] bool is_page_switch_key(std::string_view key) {
  return std::find(PAGE_SWITCH_KEYS.begin(), PAGE_SWITCH_KEYS.end(), key) != PAGE_SWITCH_KEYS.end();
}

// The page is a zero-based index here; message adds one for the reader. The count of found pages
// stays 0 because only the page-count error uses it.
[[nodiscard]] tl::unexpected<BindError> fail(BindError::Kind kind, std::size_t page,
                                             std::string_view key) {
  return tl::unexpected(BindError{kind, page, std::string(key), 0});
}

[[nodiscard]] tl::expected<Slot, json::Error> decode_slot(const json::Value& v) {
  Slot slot;
  // Each field ties a JSON name to a member of slot, and decode_record fills slot through them, so
  // slot has to exist before the list and stay in place until the call is done.
  const std::array fields{json::field("key", slot.key, json::decode_string),
                          json::field("text", slot.text, json::decode_string)};
  if (auto fault = json::decode_record(v, "struct Slot", fields)) {
    return tl::unexpected(std::move(*fault));
  }
  return slot;
}

[[nodiscard]] tl::expected<Page, json::Error> decode_page(const json::Value& v) {
  Page page;
  // The lambda gives decode_array the one-argument form a field needs, with decode_slot fixed as
  // the decoder for each element.
  const std::array fields{json::field("slots", page.slots, [](const json::Value& m) {
    return json::decode_array<Slot>(m, decode_slot);
  })};
  if (auto fault = json::decode_record(v, "struct Page", fields)) {
    return tl::unexpected(std::move(*fault));
  }
  return page;
}

// The names here and in decode_slot must stay the same, or a saved profile could not be read back.
[[nodiscard]] json::Value to_json(const Slot& s) {
  return json::Value::object({json::member("key", json::Value::string(s.key)),
                              json::member("text", json::Value::string(s.text))});
}

[[nodiscard]] json::Value to_json(const Page& p) {
  json::Array slots;
  slots.reserve(p.slots.size());
  for (const Slot& s : p.slots) {
    slots.push_back(to_json(s));
  }
  return json::Value::object({json::member("slots", json::Value::array(std::move(slots)))});
}

} // namespace

Profile default_profile() {
  Page page;
  page.slots.reserve(DEFAULT_KEYS.size());
  for (std::string_view key : DEFAULT_KEYS) {
    page.slots.push_back(Slot{std::string(key), std::string()});
  }
  Profile profile;
  profile.version = 1;
  // Each page gets its own copy of the same twelve slots with empty texts, and there are as many
  // pages as page-switch keys, which is the count validate asks for.
  profile.pages.assign(PAGE_SWITCH_KEYS.size(), page);
  return profile;
}

// A length of 32 passes and 33 does not. The empty check is needed because all_of is true for an
// empty range.
bool is_key_name(std::string_view key) {
  return !key.empty() && key.size() <= KEY_NAME_MAX &&
         std::all_of(key.begin(), key.end(), is_key_byte);
}

std::string BindError::message() const {
  const std::string where = "page " + std::to_string(page + 1) + ": ";
  switch (kind) {
  case Kind::BadKey:
    return where + "\"" + key + "\" isn't a key name CS2 accepts";
  case Kind::DuplicateKey:
    return where + "key \"" + key + "\" is used twice";
  case Kind::PageSwitchKey:
    return where + "\"" + key + "\" switches pages, so it can't send a message";
  case Kind::PageCount:
    return "expected 4 pages, found " + std::to_string(found);
  }
  return {}; // unreachable: every Kind is handled above
}

// Returns the distinct keys in the order they first appear. Because it stops at the first broken
// rule, the order of the checks decides which error is given for a slot that breaks several.
tl::expected<std::vector<std::string>, BindError> validate(const Profile& profile) {
  // Four pages, one per page-switch key, before anything on them.
  if (profile.pages.size() != PAGE_SWITCH_KEYS.size()) {
    return tl::unexpected(BindError{BindError::Kind::PageCount, 0, {}, profile.pages.size()});
  }
  std::vector<std::string> keys;
  std::unordered_set<std::string_view> listed; // views into `profile`, which outlives them
  // Each slot in order, page by page: the first rule it breaks is the answer.
  for (std::size_t page = 0; page < profile.pages.size(); ++page) {
    const std::vector<Slot>& slots = profile.pages[page].slots;
    std::unordered_set<std::string_view> seen;
    seen.reserve(slots.size());
    for (const Slot& slot : slots) {
      // An empty key is a row not filled in, unless it carries a message.
      if (slot.key.empty()) {
        // A text of nothing but white space counts as no message, so such a row is skipped. A real
        // message without a key is reported as a bad key with an empty name.
        if (trim_white_space(slot.text).empty()) {
          continue;
        }
        return fail(BindError::Kind::BadKey, page, slot.key);
      }
      if (!is_key_name(slot.key)) {
        return fail(BindError::Kind::BadKey, page, slot.key);
      }
      if (is_page_switch_key(slot.key)) {
        return fail(BindError::Kind::PageSwitchKey, page, slot.key);
      }
      // Once per page; the key list names each key once, where it first appears.
      if (!seen.insert(slot.key).second) {
        return fail(BindError::Kind::DuplicateKey, page, slot.key);
      }
      // listed spans all the pages: with kp_1 and kp_2 on the first page and kp_2 and kp_3 on the
      // second, the result is kp_1, kp_2, kp_3.
      if (listed.insert(slot.key).second) {
        keys.push_back(slot.key);
      }
    }
  }
  return keys;
}

// Accepts a profile with the wrong number of pages or with unusable keys as long as its shape
// fits, and does not compare the version with anything.
tl::expected<Profile, json::Error> decode_profile(const json::Value& v) {
  Profile profile;
  const std::array fields{json::field("version", profile.version, json::decode_u32),
                          json::field("pages", profile.pages, [](const json::Value& m) {
                            return json::decode_array<Page>(m, decode_page);
                          })};
  if (auto fault = json::decode_record(v, "struct Profile", fields)) {
    return tl::unexpected(std::move(*fault));
  }
  return profile;
}

json::Value to_json(const Profile& p) {
  json::Array pages;
  pages.reserve(p.pages.size());
  for (const Page& page : p.pages) {
    pages.push_back(to_json(page));
  }
  return json::Value::object({json::member("version", json::Value::unsigned_int(p.version)),
                              json::member("pages", json::Value::array(std::move(pages)))});
}

} // namespace bindcore
