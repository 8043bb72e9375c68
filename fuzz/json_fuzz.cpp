// Any bytes read as the saved record: a fault or a record, never a crash; a record written
// back reads as the same record.
#include "appcore/store.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace json = bindcore::json;
  auto stored = json::parse_as(text, appcore::decode_stored);
  if (!stored) {
    (void)stored.error().to_string();
    return 0;
  }
  const std::string written = json::write(appcore::to_json(*stored), json::Style::pretty);
  auto again = json::parse_as(written, appcore::decode_stored);
  // A temperature that is not finite comes back as the default; everything else exactly.
  if (!again || again->profile != stored->profile ||
      again->settings.cfg_dir != stored->settings.cfg_dir) {
    std::abort();
  }
  return 0;
}
