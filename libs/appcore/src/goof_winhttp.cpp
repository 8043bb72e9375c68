// Placeholder until the WinHTTP transport lands: every call fails as unreachable.

#include "goof_transport.hpp"

namespace appcore::detail {

tl::expected<HttpReply, GoofError> post_json(const std::string& url, const std::string& /*body*/,
                                             std::chrono::milliseconds /*time_limit*/) {
  return tl::unexpected(transport_failure(SENDING, url));
}

} // namespace appcore::detail
