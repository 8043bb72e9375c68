#pragma once
// The per-client limit shared by every copy of the service through Redis.

#include "config.hpp"
#include "metrics.hpp"
#include "rate_limit.hpp"

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace goofd {

// Each check is one atomic script run in Redis on the client's bucket, a key that expires
// once the bucket would be full again. While Redis can't be reached (or answers too slowly)
// the copy limits on its own, says so once in its log and in /metrics, and keeps trying to
// reconnect; a player's request never fails for it. A fault (the host can't be resolved)
// is one line that ends the start.
[[nodiscard]] tl::expected<std::unique_ptr<rate_limiter>, std::string>
make_redis_limiter(boost::asio::io_context& io, const config& settings, metrics& counters);

} // namespace goofd
