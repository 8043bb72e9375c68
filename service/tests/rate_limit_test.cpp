/*
 * Tests the token buckets by passing a time point into every take, so an hour of refill is checked
 * without sleeping.
 */
#include "rate_limit.hpp"

#include <gtest/gtest.h>

namespace {

using goofd::memory_buckets;
using namespace std::chrono_literals;

TEST(MemoryBuckets, BurstThenOneTokenPerInterval) {
  memory_buckets buckets(20, 5); // a token each 3 s
  const auto t0 = memory_buckets::clock::now();
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(buckets.take("a", t0).allowed) << i;
  }
  const auto refused = buckets.take("a", t0);
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.retry_after_seconds, 3);
  EXPECT_TRUE(buckets.take("b", t0).allowed) << "each client has its own bucket";

  // After 2001 ms the next token is 999 ms away, reported as 1.
  EXPECT_EQ(buckets.take("a", t0 + 2001ms).retry_after_seconds, 1); // rounds up, at least 1
  // Holds only if refused calls cost nothing, since 3 s yields just one token.
  EXPECT_TRUE(buckets.take("a", t0 + 3s).allowed);
  EXPECT_FALSE(buckets.take("a", t0 + 3s).allowed);
  // A long pause fills the bucket to the burst, no further.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(buckets.take("a", t0 + 1h).allowed) << i;
  }
  EXPECT_FALSE(buckets.take("a", t0 + 1h).allowed);
}

TEST(MemoryBuckets, ForgetsClientsWhoseBucketsAreFullAgain) {
  memory_buckets buckets(60, 2);
  const auto t0 = memory_buckets::clock::now();
  for (int i = 0; i < 100; ++i) {
    (void)buckets.take("client " + std::to_string(i), t0);
  }
  (void)buckets.take("late", t0 + 59s);
  // At a token per second the first 100 buckets are full by now, yet still counted: forgetting is
  // not immediate.
  EXPECT_EQ(buckets.size(), 101U);
  (void)buckets.take("later", t0 + 2min);
  // The bucket of "late" has refilled too, leaving only "later".
  EXPECT_EQ(buckets.size(), 1U);
}

} // namespace
