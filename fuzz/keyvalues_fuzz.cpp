// Any bytes as a CS2 key file or as Steam's loginusers.vdf: answers, never a crash. Whatever
// reads, with or without escapes, written back as plain quoted tokens (escaped where Steam
// escapes), reads back the same and whole.
#include "appcore/cs2_binds.hpp"
#include "appcore/keyvalues.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using appcore::keyvalues::Entry;
using appcore::keyvalues::Escapes;

std::string quoted(std::string_view text, Escapes escapes) {
  std::string out = "\"";
  for (const char c : text) {
    if (escapes == Escapes::on && (c == '"' || c == '\\')) {
      out += '\\';
    }
    out += c;
  }
  return out + '"';
}

void write(const std::vector<Entry>& entries, Escapes escapes, std::string& out) {
  for (const Entry& entry : entries) {
    out += quoted(entry.key, escapes);
    if (entry.is_block) {
      out += "\n{\n";
      write(entry.block, escapes, out);
      out += "}\n";
    } else {
      out += " " + quoted(entry.value, escapes) + "\n";
    }
  }
}

void check_round_trip(std::string_view text, Escapes escapes) {
  const auto document = appcore::keyvalues::read(text, escapes);
  if (document.skipped && document.skipped->count == 0) {
    std::abort();
  }
  std::string written;
  write(document.entries, escapes, written);
  const auto again = appcore::keyvalues::read(written, escapes);
  if (again.skipped || again.entries != document.entries) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)appcore::read_bindings(text);
  (void)appcore::most_recent_account(text);
  check_round_trip(text, Escapes::off);
  check_round_trip(text, Escapes::on);
  return 0;
}
