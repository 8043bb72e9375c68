// Any bytes as a page file in the CS2 cfg folder: slots, never a crash. Every slot read back
// is one a write could make (a key of the key rule, once; a message the generator writes),
// and the page written from them reads back as the same slots, each message as a write
// makes it.
#include "bindcore/cfg.hpp"
#include "bindcore/cfg_read.hpp"
#include "bindcore/sanitize.hpp"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // An input that starts with '#' stands behind Saydeck's header, so that the lines after
  // it are reached without the fuzzer having to find the header first.
  const std::string text = bytes.starts_with('#')
                               ? std::string(bindcore::CFG_HEADER) + std::string(bytes.substr(1))
                               : std::string(bytes);
  std::vector<bindcore::Slot> slots = bindcore::read_page_file(text);
  std::set<std::string> keys;
  for (const bindcore::Slot& slot : slots) {
    if (!bindcore::is_key_name(slot.key) || !keys.insert(slot.key).second ||
        !bindcore::is_written_message(slot.text)) {
      std::abort();
    }
  }
  bindcore::Profile profile;
  profile.pages.resize(4);
  profile.pages[1].slots = slots;
  const auto valid = bindcore::validate(profile);
  if (!valid) {
    std::abort();
  }
  const auto files = bindcore::render_cfgs(profile, *valid);
  for (bindcore::Slot& slot : slots) {
    slot.text = bindcore::sanitize(bindcore::sanitize(slot.text));
  }
  if (bindcore::read_page_file(files[2].contents) != slots) {
    std::abort();
  }
  return 0;
}
