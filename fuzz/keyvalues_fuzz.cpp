// Any bytes as a CS2 key file or as Steam's loginusers.vdf: answers, never a crash. What
// reads without escapes, written back as plain quoted tokens, reads back the same.
#include "appcore/cs2_binds.hpp"
#include "appcore/keyvalues.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using appcore::keyvalues::Entry;

void write(const std::vector<Entry>& entries, std::string& out) {
  for (const Entry& entry : entries) {
    out += '"' + entry.key + '"';
    if (entry.is_block) {
      out += "\n{\n";
      write(entry.block, out);
      out += "}\n";
    } else {
      out += " \"" + entry.value + "\"\n";
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)appcore::read_bindings(text);
  (void)appcore::most_recent_account(text);
  (void)appcore::keyvalues::parse(text, appcore::keyvalues::Escapes::on);
  if (auto entries = appcore::keyvalues::parse(text, appcore::keyvalues::Escapes::off)) {
    std::string written;
    write(*entries, written);
    auto again = appcore::keyvalues::parse(written, appcore::keyvalues::Escapes::off);
    if (!again || *again != *entries) {
      std::abort();
    }
  }
  return 0;
}
