#include "commands/closing.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Closing, TheFirstRequestFlushesAndTheFirstEndCloses) {
  saydeck::CloseFlush flush;
  EXPECT_FALSE(flush.settle()); // a stray timer or flush before any request closes nothing
  EXPECT_TRUE(flush.request());
  EXPECT_FALSE(flush.request()); // a second close while flushing starts nothing new
  EXPECT_TRUE(flush.settle());   // the flush or the timer, whichever ends first
  EXPECT_FALSE(flush.settle());  // the other one
  EXPECT_FALSE(flush.request());
}

} // namespace
