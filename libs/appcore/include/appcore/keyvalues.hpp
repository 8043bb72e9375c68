#pragma once

// A strict reader of Valve's KeyValues text, the format of CS2's key files (.vcfg) and of
// Steam's loginusers.vdf and libraryfolders.vdf:
//
//   "config"
//   {
//       "bindings"
//       {
//           "KP_1"  "buy m4a1; buy ak47;"   // a comment runs to the end of the line
//           "\"     "toggleconsole"
//       }
//   }
//
//   auto entries = keyvalues::parse(text, keyvalues::Escapes::off);
//   // a fault reads like the JSON reader's: "EOF while parsing a string at line 6 column 30"
//
// Every token is quoted: the game writes no bare words, so one is a fault rather than a
// guess. A UTF-8 byte order mark at the start is skipped; bytes are otherwise kept as they
// are (no UTF-8 check: text reaching the page is made valid there). Readers compare keys
// without regard to ASCII case, as the game does (bindcore::text::equal_no_case).

#include "bindcore/json.hpp"

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace appcore::keyvalues {

struct Entry {
  std::string key;
  bool is_block = false;
  std::string value;        // a value entry's text
  std::vector<Entry> block; // a block entry's entries, in file order
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Whether a backslash in a quoted token escapes the next character. The game's key files
// have no escapes: the backslash key is written "\" and a reader that escapes falls out of
// step there. Steam's own .vdf files do escape (a quote in a persona name is \"): a
// backslash then takes the next character literally.
enum class Escapes { off, on };

// The entries of `text`, in file order; a key given twice is kept twice. Faults, each with
// the position as json::Error gives it: "expected a quoted string", "EOF while parsing a
// string", "line break in a string", "EOF while parsing a block", "EOF while parsing a
// value", "unexpected `}`", "expected a value or `{`", "nested too deeply".
[[nodiscard]] tl::expected<std::vector<Entry>, bindcore::json::Error> parse(std::string_view text,
                                                                            Escapes escapes);

} // namespace appcore::keyvalues
