/*
 * Limits clients through token buckets kept in Redis, so that several copies of the service share
 * one limit, and falls back to this copy's own buckets when Redis gives no usable answer. check()
 * moves each request onto a strand, where ask() sends the script and either on_reply() or a timer
 * decides. The connection goes through connect(), check_alive() and came_up() before it is used;
 * went_down() and retry_later() handle its loss. Callbacks, timers and descriptor waits run on
 * that same strand, so the connection state needs no lock.
 */
#include "redis_limit.hpp"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <hiredis/async.h>
#include <hiredis/hiredis.h>

namespace goofd {
namespace {

namespace net = boost::asio;
using strand = net::strand<net::io_context::executor_type>;

// How long a request waits for Redis before this copy decides alone.
constexpr auto ANSWER_TIME = std::chrono::milliseconds(200);
// The pause before each new attempt; it does not grow with repeated failures.
constexpr auto RECONNECT_EVERY = std::chrono::seconds(1);

// KEYS[1]: the client's bucket. ARGV[1]: milliseconds per token; ARGV[2]: the burst.
// Returns 0 when a token was taken, else the milliseconds until one is back. Redis's own
// clock is used, so copies whose clocks differ still agree. Times are whole milliseconds,
// which Lua's numbers hold exactly and write back without loss.
constexpr const char* SCRIPT = R"(local now = redis.call('TIME')
now = tonumber(now[1]) * 1000 + math.floor(tonumber(now[2]) / 1000)
local per_token = tonumber(ARGV[1])
local burst = tonumber(ARGV[2])
local b = redis.call('HMGET', KEYS[1], 'tokens', 'at')
local tokens = tonumber(b[1])
local at = tonumber(b[2])
if tokens == nil or at == nil then
  tokens = burst
else
  tokens = math.min(burst, tokens + math.max(0, now - at) / per_token)
end
local wait = 0
if tokens >= 1 then
  tokens = tokens - 1
else
  wait = math.ceil((1 - tokens) * per_token)
end
redis.call('HSET', KEYS[1], 'tokens', tostring(tokens), 'at', tostring(now))
redis.call('PEXPIRE', KEYS[1], math.ceil((burst - tokens) * per_token) + 1000)
return wait
)";

// hiredis's event hooks on an Asio descriptor: hiredis says when it wants to read or write,
// the descriptor waits for that without blocking, and hiredis does the I/O itself.
struct redis_events {
  redis_events(const strand& on, redisAsyncContext* context)
      : ac(context), descriptor(on, context->c.fd) {}

  // The cleanup hook clears this, and handlers still queued test it before they touch hiredis.
  redisAsyncContext* ac; // null once hiredis has freed it
  net::posix::stream_descriptor descriptor;
  // reading and writing say what hiredis wants now; the two waiting flags say whether a wait is
  // outstanding on the descriptor. They differ when hiredis loses interest during a wait.
  bool reading = false;
  bool writing = false;
  bool read_waiting = false;
  bool write_waiting = false;

  // Keeps at most one wait outstanding in each direction. The handler holds its own shared_ptr, so
  // the hooks outlive a reconnect that replaces m_events.
  static void wait(const std::shared_ptr<redis_events>& self, bool read) {
    bool& waiting = read ? self->read_waiting : self->write_waiting;
    if (waiting || self->ac == nullptr) {
      return;
    }
    waiting = true;
    self->descriptor.async_wait(
        read ? net::posix::descriptor_base::wait_read : net::posix::descriptor_base::wait_write,
        [self, read](const boost::system::error_code& ec) {
          (read ? self->read_waiting : self->write_waiting) = false;
          if (ec || self->ac == nullptr) {
            return;
          }
          if (read && self->reading) {
            redisAsyncHandleRead(self->ac);
          } else if (!read && self->writing) {
            redisAsyncHandleWrite(self->ac);
          }
          // The call into hiredis may have freed the context, so ac is tested again. A descriptor
          // wait fires once and must be renewed while interest lasts; if hiredis already renewed
          // it through a hook, the waiting flag makes this call do nothing.
          if (self->ac != nullptr && (read ? self->reading : self->writing)) {
            wait(self, read);
          }
        });
  }
};

// Apart from construction and destruction, the members that change are used only on m_strand. The
// destructor does not go through the strand, so the I/O threads must have finished with this
// object by then.
class redis_limiter final : public rate_limiter {
public:
  // The script's arguments are turned into text once, as commands carry them that way. A rate of
  // 20 gives 60000 / 20 = 3000 ms per token; a rate of 7 gives 8571.4, rounded up to 8572. The max
  // keeps a rate of 0 from dividing by zero.
  redis_limiter(net::io_context& io, std::string ip, std::uint16_t port, std::string shown,
                const config& settings, metrics& counters)
      : m_strand(net::make_strand(io)), m_ip(std::move(ip)), m_port(port),
        m_shown(std::move(shown)), m_reconnect(m_strand), m_ping_timer(m_strand),
        m_counters(counters), m_fallback(settings.rate_per_minute, settings.burst),
        m_per_token_ms(std::to_string(
            static_cast<long long>(std::ceil(60e3 / std::max(settings.rate_per_minute, 1U))))),
        m_burst(std::to_string(settings.burst)) {
    m_counters.set_limit_configured_shared();
    net::post(m_strand, [this] { connect(); });
  }

  ~redis_limiter() override {
    // Set before the free, because freeing a connected context runs the disconnect callback, which
    // would otherwise log the loss and arm the reconnect timer.
    m_stopped = true;
    if (m_ac != nullptr) {
      redisAsyncFree(m_ac); // answers what is pending with no reply: those decide alone
    }
  }

  // Can be called from any I/O thread: nothing but the post happens here, and the client and
  // executor are copied into it.
  void check(const std::string& client, const net::any_io_executor& executor,
             std::function<void(limit_decision)> done) override {
    net::post(m_strand, [this, client, executor, done = std::move(done)]() mutable {
      ask(client, executor, std::move(done));
    });
  }

  void stop() override {
    net::post(m_strand, [this] {
      m_stopped = true;
      m_reconnect.cancel();
      m_ping_timer.cancel();
      if (m_ac != nullptr && m_up) {
        redisAsyncDisconnect(m_ac); // after the replies still pending
      } else if (m_ac != nullptr) {
        redisAsyncFree(m_ac); // still connecting: nothing to wait for
        // hiredis runs the disconnect callback only for a context that had connected, so for one
        // still connecting the pointer has to be cleared here.
        m_ac = nullptr;
      }
    });
  }

private:
  // One request waiting for Redis. The timer's handler and the holder given to hiredis share it,
  // and whichever comes first answers.
  struct pending {
    pending(redis_limiter& l, const strand& s, std::string c, net::any_io_executor e,
            std::function<void(limit_decision)> d)
        : limiter(l), client(std::move(c)), executor(std::move(e)), done(std::move(d)), timer(s) {}
    redis_limiter& limiter;
    std::string client;
    net::any_io_executor executor;
    std::function<void(limit_decision)> done;
    net::steady_timer timer;
    bool answered = false;

    // Must run once only, since it moves done away; callers test answered first. The flag is
    // needed besides cancel(), because a timer handler that is already queued still runs without
    // an error. The post takes done off the strand and onto the caller's executor.
    void answer(limit_decision d) {
      answered = true;
      timer.cancel();
      net::post(executor, [d, done = std::move(done)] { done(d); });
    }
  };

  void ask(const std::string& client, const net::any_io_executor& executor,
           std::function<void(limit_decision)> done) {
    if (!m_up || m_ac == nullptr) {
      decide_alone(client, executor, std::move(done));
      return;
    }
    auto p = std::make_shared<pending>(*this, m_strand, client, executor, std::move(done));
    const std::string key = "goofd:limit:" + client;
    // The order is EVAL's own: script, number of keys, key, arguments. hiredis copies all of it
    // into its output buffer during the call, so these locals need not outlive it. The literal
    // lengths 4 and 1 below must match "EVAL" and "1".
    std::array<const char*, 6> argv{
        "EVAL", SCRIPT, "1", key.c_str(), m_per_token_ms.c_str(), m_burst.c_str()};
    const std::array<size_t, 6> lengths{4,          std::strlen(SCRIPT),   1,
                                        key.size(), m_per_token_ms.size(), m_burst.size()};
    // hiredis carries only a raw pointer, so the shared_ptr itself goes on the heap. on_reply()
    // deletes it, and it is also called, with a null reply, when the connection is freed. If the
    // command is not accepted no callback comes, and it is deleted here.
    auto* holder = new std::shared_ptr<pending>(p);
    if (redisAsyncCommandArgv(m_ac, &redis_limiter::on_reply, holder, 6, argv.data(),
                              lengths.data()) != REDIS_OK) {
      delete holder;
      decide_alone(p->client, p->executor, std::move(p->done));
      return;
    }
    p->timer.expires_after(ANSWER_TIME);
    p->timer.async_wait([p](const boost::system::error_code& ec) {
      if (ec || p->answered) {
        return;
      }
      redis_limiter& self = p->limiter;
      // This comes before the free so that the log names the timeout; the disconnect callback
      // calls went_down() again, which then stays silent. It also clears m_up, so later requests
      // decide alone without waiting.
      self.went_down("no answer within " + std::to_string(ANSWER_TIME.count()) + " ms");
      self.m_counters.count_limit_fallback();
      // Answered before the free, which calls on_reply() for this request too; that call then
      // finds answered set and only deletes the holder. Other requests pending on the connection
      // get a null reply and are decided from m_fallback.
      p->answer(self.m_fallback.take(p->client));
      if (self.m_ac != nullptr) {
        redisAsyncFree(self.m_ac); // a stuck connection: start afresh
      }
    });
  }

  static void on_reply(redisAsyncContext*, void* reply_data, void* privdata) {
    const std::unique_ptr<std::shared_ptr<pending>> holder(
        static_cast<std::shared_ptr<pending>*>(privdata));
    pending& p = **holder;
    if (p.answered) {
      return;
    }
    const auto* reply = static_cast<const redisReply*>(reply_data);
    // A null reply means the connection ended first. An error reply leaves the connection up, so
    // later requests still ask Redis, but it is logged only once in the limiter's life.
    if (reply == nullptr || reply->type != REDIS_REPLY_INTEGER) {
      if (reply != nullptr && reply->type == REDIS_REPLY_ERROR && !p.limiter.m_told_error) {
        p.limiter.m_told_error = true;
        std::fprintf(stderr, "Redis at %s refused the limit script: %.*s\n",
                     p.limiter.m_shown.c_str(), static_cast<int>(reply->len), reply->str);
      }
      p.limiter.m_counters.count_limit_fallback();
      p.answer(p.limiter.m_fallback.take(p.client));
      return;
    }
    if (reply->integer <= 0) {
      p.answer({});
    } else {
      // The script's wait is in milliseconds, hence 1e-3 seconds for each. With 3000 ms per token
      // and 0.25 of a token left it returns 0.75 * 3000 = 2250, which becomes 2.25 s and is
      // rounded up to 3.
      p.answer({false, retry_after_seconds(static_cast<double>(reply->integer), 1e-3)});
    }
  }

  // Takes the token on the strand and only delivers the decision on the executor. m_fallback is
  // charged just for requests decided in this copy, so it knows nothing of tokens taken in Redis.
  // Requests that come before the first PONG land here as well.
  void decide_alone(const std::string& client, const net::any_io_executor& executor,
                    std::function<void(limit_decision)> done) {
    m_counters.count_limit_fallback();
    net::post(executor, [d = m_fallback.take(client), done = std::move(done)] { done(d); });
  }

  void connect() {
    if (m_stopped) {
      return;
    }
    redisAsyncContext* ac = redisAsyncConnect(m_ip.c_str(), m_port);
    // A failure known at once comes back in err, before any callback is set, so this branch frees
    // the context and schedules the retry itself.
    if (ac == nullptr || ac->err != 0) {
      went_down(ac != nullptr ? ac->errstr : "out of memory");
      if (ac != nullptr) {
        redisAsyncFree(ac);
      }
      retry_later();
      return;
    }
    m_ac = ac;
    // The C callbacks and hooks capture nothing; they find the limiter through this pointer.
    ac->data = this;
    m_events = std::make_shared<redis_events>(m_strand, ac);
    ac->ev.data = m_events.get();
    ac->ev.addRead = [](void* e) {
      set(e, true, true);
    };
    ac->ev.delRead = [](void* e) {
      set(e, true, false);
    };
    ac->ev.addWrite = [](void* e) {
      set(e, false, true);
    };
    ac->ev.delWrite = [](void* e) {
      set(e, false, false);
    };
    // Called by hiredis while it frees the context. Releasing the descriptor also cancels its
    // waits, whose handlers then stop on the error or on the null ac.
    ac->ev.cleanup = [](void* e) {
      auto* self = static_cast<redis_events*>(e);
      self->ac = nullptr;
      self->reading = self->writing = false;
      (void)self->descriptor.release(); // hiredis closes the descriptor itself
    };
    // Setting this callback makes hiredis ask for a write event at once through addWrite, so data,
    // m_events and the hooks must already be in place.
    redisAsyncSetConnectCallback(ac, [](const redisAsyncContext* c, int status) {
      auto* self = static_cast<redis_limiter*>(c->data);
      if (status == REDIS_OK) {
        self->check_alive();
      } else {
        self->m_ac = nullptr; // hiredis frees it
        self->went_down(c->errstr);
        self->retry_later();
      }
    });
    // The end of every connection that was established, whether Redis closed it or this class
    // freed it. hiredis frees the context after this returns, so m_ac must not keep pointing to
    // it.
    redisAsyncSetDisconnectCallback(ac, [](const redisAsyncContext* c, int) {
      auto* self = static_cast<redis_limiter*>(c->data);
      self->m_ac = nullptr;
      self->went_down(c->err != 0 ? c->errstr : "connection closed");
      self->retry_later();
    });
  }

  // Switching interest off only clears the flag; a wait already outstanding stays, and its handler
  // then does no I/O. The shared_ptr is fetched from the limiter because the hook gets a raw
  // pointer and wait() must share ownership.
  static void set(void* e, bool read, bool on) {
    auto* raw = static_cast<redis_events*>(e);
    const auto& limiter = *static_cast<const redis_limiter*>(raw->ac->data);
    (read ? raw->reading : raw->writing) = on;
    if (on) {
      redis_events::wait(limiter.m_events, read);
    }
  }

  void retry_later() {
    if (m_stopped) {
      return;
    }
    // Setting a new expiry cancels a wait still pending, so no more than one reconnect is due at a
    // time.
    m_reconnect.expires_after(RECONNECT_EVERY);
    m_reconnect.async_wait([this](const boost::system::error_code& ec) {
      if (!ec) {
        connect();
      }
    });
  }

  // A connection is not an answer (a hung server's kernel still accepts), so the limit is
  // shared only once Redis answers a PING in time; otherwise the connection is dropped and
  // tried again later, without a word more in the log.
  void check_alive() {
    if (redisAsyncCommand(m_ac, &redis_limiter::on_pong, nullptr, "PING") != REDIS_OK) {
      return; // the disconnect callback follows
    }
    m_ping_timer.expires_after(ANSWER_TIME);
    m_ping_timer.async_wait([this](const boost::system::error_code& ec) {
      if (!ec && !m_up && m_ac != nullptr) {
        // on_pong() then gets a null reply and ignores it, and the disconnect callback schedules
        // the next attempt.
        redisAsyncFree(m_ac);
      }
    });
  }

  static void on_pong(redisAsyncContext* c, void* reply, void*) {
    auto* self = static_cast<redis_limiter*>(c->data);
    // Any reply counts as alive, an error too. Without the m_stopped test, a PONG arriving after
    // stop() would mark the limit as shared again.
    if (reply != nullptr && !self->m_stopped) {
      self->m_ping_timer.cancel();
      self->came_up();
    }
  }

  void came_up() {
    m_up = true;
    // Lets the next outage log its one line; until then, repeated failures stay silent in
    // went_down().
    m_told_down = false;
    m_counters.set_limit_shared(true);
    std::fprintf(stderr, "Redis at %s reached: the per-client limit is shared\n", m_shown.c_str());
  }

  void went_down(const std::string& why) {
    m_up = false;
    m_counters.set_limit_shared(false);
    if (!m_told_down && !m_stopped) {
      m_told_down = true;
      std::fprintf(stderr,
                   "Redis at %s can't be reached (%s): this copy limits clients on its own "
                   "until it is back\n",
                   m_shown.c_str(), why.c_str());
    }
  }

  strand m_strand;
  std::string m_ip;
  std::uint16_t m_port;
  std::string m_shown;
  net::steady_timer m_reconnect;
  net::steady_timer m_ping_timer;
  metrics& m_counters;
  memory_buckets m_fallback;
  std::string m_per_token_ms;
  std::string m_burst;

  redisAsyncContext* m_ac = nullptr;
  std::shared_ptr<redis_events> m_events; // the hooks of m_ac, or of the last one
  // True only from a PONG until the next went_down(); a connection that is merely open leaves it
  // false.
  bool m_up = false;
  bool m_stopped = false;
  bool m_told_down = false;
  bool m_told_error = false;
};

} // namespace

// Needs settings.redis to be set. The name is resolved once, blocking, during the start, and
// reconnects keep using the first address found; being numeric, it spares hiredis a blocking
// lookup on an I/O thread. An unknown host ends the start, but a Redis that does not answer does
// not: the limiter begins alone and keeps trying.
tl::expected<std::unique_ptr<rate_limiter>, std::string>
make_redis_limiter(net::io_context& io, const config& settings, metrics& counters) {
  const host_port& where = *settings.redis;
  const std::string shown = where.host + ":" + std::to_string(where.port);
  boost::system::error_code ec;
  net::ip::tcp::resolver resolver(io);
  const auto found = resolver.resolve(where.host, std::to_string(where.port), ec);
  if (ec || found.empty()) {
    return tl::unexpected("--redis " + shown + ": unknown host (" + ec.message() + ")");
  }
  return std::make_unique<redis_limiter>(io, found.begin()->endpoint().address().to_string(),
                                         where.port, shown, settings, counters);
}

} // namespace goofd
