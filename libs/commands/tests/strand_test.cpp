#include "commands/strand.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A task that throws ends itself only, and wait_until_idle() returns once every task posted
// before it has ended: what a shell relies on to let a save land before the process ends.
TEST(Strand, RunsPastAThrowingTaskAndWaitsForEveryTask) {
  saydeck::WorkerPool pool(1);
  saydeck::Strand strand(pool);
  std::mutex mutex;
  std::vector<int> ran;
  const auto note = [&](int k) {
    // Slow enough that returning early from the wait would miss the later tasks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::lock_guard lock(mutex);
    ran.push_back(k);
  };
  strand.post([&] {
    note(1);
    throw std::runtime_error("disk gone");
  });
  strand.post([&] {
    note(2);
    throw 42;
  });
  strand.post([&] { note(3); });
  strand.wait_until_idle();
  {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  }
  // Idle again, the strand takes the next task as before.
  strand.post([&] { note(4); });
  strand.wait_until_idle();
  const std::lock_guard lock(mutex);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

} // namespace
