#pragma once

// A lenient reader of Valve's KeyValues text, the format of CS2's key files (.vcfg) and of
// Steam's loginusers.vdf:
//
//   "config"
//   {
//       "bindings"
//       {
//           "KP_1"  "buy m4a1; buy ak47;"   // a comment runs to the end of the line
//           "\"     "toggleconsole"
//           MOUSE4  "+voicerecord"  [$WIN32]
//       }
//   }
//
//   auto read = keyvalues::read(text, keyvalues::Escapes::off);
//   // read.entries; when something was left out, read.skipped->to_string() says what:
//   // "line break in a string at line 5 column 17, and 2 more faults"
//
// The game's own reader is lenient, and so is this one: it keeps every entry it can read and
// goes on past what it cannot, so a file cut short by a crash or edited by hand still gives
// everything the game itself would find in it.
//
// - Tokens are quoted strings, `{`, `}`, or bare words running up to white space, a quote or a
//   brace. The game takes bare words as tokens, so a hand-edited `MOUSE4 "+voicerecord"` binds
//   MOUSE4 in the game; reading it the same way keeps Saydeck's view of the keys the game's.
// - A bare word in brackets (`[$WIN32]`) after a key or a value is a condition. The entry is
//   kept whatever the condition says: the files read here are the game's on this machine.
// - A line ends at a line feed, a carriage return and line feed, or a lone carriage return.
//   A UTF-8 byte order mark at the start is skipped; bytes are otherwise kept as they are (no
//   UTF-8 check: text reaching the page is made valid there).
// - A value starts on its key's line, and a string ends on the line it started on: the game
//   writes every entry on one line, so a line break inside a string is a quote missing.
//
// What cannot be read is skipped, each fault with its position as json::Error gives it:
// - "line break in a string", "EOF while parsing a string": that entry is dropped, and
//   reading goes on at the next line; when that line holds an odd number of quotes, it
//   starts with the rest of the broken string, which is dropped up to its first quote;
// - "a key without a value" (at the key), "EOF while parsing a value": the key is dropped;
// - "unexpected `{`" (a block without a key), "nested too deeply": the block is dropped;
// - "unexpected `}`" at the top level, "a condition without an entry": that token is dropped;
// - "`#base` not followed", "`#include` not followed": the directive and the file it names
//   are skipped, since the file it would pull in is not read;
// - "EOF while parsing a block": the entries before the end are kept.
// Readers compare keys without regard to ASCII case, as the game does
// (bindcore::text::equal_no_case).

#include "bindcore/json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appcore::keyvalues {

struct Entry {
  std::string key;
  bool is_block = false;
  std::string value;        // a value entry's text
  std::vector<Entry> block; // a block entry's entries, in file order
  friend bool operator==(const Entry&, const Entry&) = default;
};

// What a reading left out: the first fault, and how many there were in all.
struct Skipped {
  bindcore::json::Error first;
  std::size_t count = 1;

  // "{first fault} at line {l} column {c}", followed by ", and {n} more faults" when there
  // were others.
  [[nodiscard]] std::string to_string() const;
};

struct Document {
  std::vector<Entry> entries; // in file order; a key given twice is kept twice
  std::optional<Skipped> skipped;
};

// Whether a backslash in a quoted token escapes the next character. The game's key files
// have no escapes: the backslash key is written "\" and a reader that escapes falls out of
// step there. Steam's own .vdf files do escape (a quote in a persona name is \"): a
// backslash then takes the next character literally.
enum class Escapes { off, on };

// Every entry of `text` that reads, and what did not. Never fails.
[[nodiscard]] Document read(std::string_view text, Escapes escapes);

} // namespace appcore::keyvalues
