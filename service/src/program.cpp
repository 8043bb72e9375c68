/*
 * Starts the service, runs it until a stop signal and reports a failed start as one line on stderr
 * and an exit status. run_program() checks the flags, proxies, certificate and open-file limit
 * before it makes the engines, the limiter and the server, which work on one io_context per
 * thread. The first context is run by the main thread and also carries the signals, the model
 * engine and the Redis limiter. Listening starts last, and the call returns once the contexts have
 * run out of work.
 */
#include "program.hpp"

#include "metrics.hpp"
#include "rate_limit.hpp"
#include "redis_limit.hpp"
#include "server.hpp"
#include "tls.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace goofd {
namespace {

namespace net = boost::asio;

constexpr const char* NAME = "saydeck-goofd";

int fail(int status, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", NAME, line.c_str());
  return status;
}

// Each connection is a descriptor; a few more serve the listeners, Redis and the files.
tl::expected<void, std::string> raise_open_files(std::size_t connections) {
  rlimit limit{};
  // A limit that cannot be read does not end the start; the service goes on with whatever limit
  // holds.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return {};
  }
  // The default of 1024 connections needs 1088, so a soft limit of 1024 is raised. Only the soft
  // limit changes, which takes no privilege while it stays within rlim_max.
  const rlim_t wanted = connections + 64;
  if (limit.rlim_cur >= wanted) {
    return {};
  }
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
    return tl::unexpected("--max-connections " + std::to_string(connections) + " needs " +
                          std::to_string(wanted) + " open files, and the limit is " +
                          std::to_string(limit.rlim_max));
  }
  limit.rlim_cur = wanted;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return tl::unexpected("--max-connections " + std::to_string(connections) +
                          ": could not raise the open-file limit");
  }
  return {};
}

} // namespace

int run_program(int argc, char** argv, const engine_factory& make_engine,
                const std::string& default_data_dir) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto command = parse_command_line(args, default_data_dir);
  if (!command) {
    return fail(2, command.error());
  }
  if (command->help) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  config settings = command->settings;
  if (settings.threads == 0) {
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1, and
    // 64 cores give 16. A thread count set by flag is not clamped here.
    settings.threads = std::clamp(std::thread::hardware_concurrency(), 1U, 16U);
  }

  auto proxies = trusted_proxies::parse(settings.trusted_proxies);
  if (!proxies) {
    return fail(2, proxies.error());
  }
  std::unique_ptr<tls_certificate> certificate;
  if (!settings.https.empty()) {
    auto loaded = tls_certificate::load(settings.cert_file, settings.key_file);
    if (!loaded) {
      return fail(1, loaded.error());
    }
    certificate = std::move(*loaded);
  }
  if (auto raised = raise_open_files(settings.max_connections); !raised) {
    return fail(1, raised.error());
  }
  // With the signal ignored, a write to a peer that has closed fails with an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // One io_context a thread: none shares a queue or a lock with another.
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<net::io_context*> threads_io;
  for (unsigned i = 0; i < settings.threads; ++i) {
    // The hint 1 tells Asio that a single thread runs this context, so no second thread may call
    // run() on it.
    contexts.push_back(std::make_unique<net::io_context>(1));
    threads_io.push_back(contexts.back().get());
  }
  net::io_context& io = *contexts.front();
  // The model's exchanges wait on the network only, so one thread's share of them is light.
  auto engines = make_engine(settings, io.get_executor());
  if (!engines) {
    return fail(1, engines.error());
  }
  if (engines->model) {
    // Never the key: describe() leaves it out.
    std::fprintf(stderr, "lines from the %s; the grammar answers when it cannot\n",
                 engines->model->describe().c_str());
  }
  // Declared before the limiter, and so destroyed after it: the Redis limiter keeps a reference
  // and may still count while it is being destroyed.
  metrics counters;
  std::unique_ptr<rate_limiter> limiter;
  if (settings.redis) {
    auto shared = make_redis_limiter(io, settings, counters);
    if (!shared) {
      return fail(1, shared.error());
    }
    limiter = std::move(*shared);
  } else {
    limiter = std::make_unique<memory_limiter>(settings.rate_per_minute, settings.burst);
  }
  server service(threads_io, settings, counters, std::move(engines->local),
                 std::move(engines->model), std::move(limiter), std::move(*proxies),
                 std::move(certificate));

  // Both sets are registered before listening starts; a signal that comes before io.run() is held
  // and handled once it runs.
  net::signal_set stop_signals(io, SIGTERM, SIGINT);
  net::signal_set reload_signal(io, SIGHUP);
  stop_signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) {
      return;
    }
    std::fprintf(stderr, "stopping: requests in flight finish, new ones are refused\n");
    service.stop();
    // A wait still pending on SIGHUP would keep io.run() from returning. The cancelled handler
    // gets an error and does not wait again.
    reload_signal.cancel();
  });
  // A signal wait fires once, so the handler calls wait_reload again after each SIGHUP. It is a
  // named std::function because the lambda has to refer to itself, and it must live until io.run()
  // returns.
  std::function<void()> wait_reload = [&] {
    reload_signal.async_wait([&](const boost::system::error_code& ec, int) {
      if (ec) {
        return;
      }
      std::fprintf(stderr, "%s\n", service.reload_certificate().c_str());
      wait_reload();
    });
  };
  wait_reload();

  auto listening = service.listen([](const std::string& url) {
    std::printf("listening on %s\n", url.c_str());
    // Piped output is block-buffered; the flush lets a program waiting for this line see it at
    // once.
    std::fflush(stdout);
  });
  if (!listening) {
    return fail(1, listening.error());
  }

  // The main thread runs context 0, so 4 threads means 3 started here. A context without work
  // returns from run() at once, which is why listen() comes first; its failure also returns while
  // there is no thread to join.
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < settings.threads; ++i) {
    threads.emplace_back([c = threads_io[i]] { c->run(); });
  }
  io.run();
  for (auto& t : threads) {
    t.join();
  }
  std::fprintf(stderr, "stopped\n");
  return 0;
}

} // namespace goofd
