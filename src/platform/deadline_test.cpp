/*
 * Checks how Deadline turns a time limit into a point on the steady clock, and how passed(),
 * left() and wait_ms() answer from that point. Limits at both extremes come first, then the
 * rounding and cap of the poll() timeout, then a real sleep across a short limit.
 */
#include "platform/deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace zorel::platform {
namespace {

using namespace std::chrono_literals;

TEST(DeadlineTest, LimitsThatAllowNoWaitHavePassedAtOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Comparing NaN with zero is false, so from_now's test for a count above zero sends it down the
  // same path as 0 and -5s.
  for (const Deadline& d : {Deadline(0ms), Deadline(-5s), Deadline(std::chrono::duration<double>(nan)),
                            Deadline(std::chrono::duration<double>(-1e300))}) {
    EXPECT_TRUE(d.passed());
    EXPECT_FALSE(d.unlimited());
    EXPECT_EQ(d.left(), Clock::duration::zero());
    EXPECT_EQ(d.wait_ms(), 0);
  }
}

TEST(DeadlineTest, LimitsTooLongForTheClockNeverPass) {
  for (const Deadline& d : {Deadline::never(), Deadline(std::chrono::milliseconds::max()),
                            Deadline(std::chrono::hours::max()),
                            Deadline(std::chrono::duration<double>(1e300)),
                            Deadline(std::chrono::duration<double>(std::numeric_limits<double>::infinity()))}) {
    EXPECT_FALSE(d.passed());
    EXPECT_TRUE(d.unlimited());
    EXPECT_EQ(d.wait_ms(), -1);
  }
}

TEST(DeadlineTest, WaitIsRoundedUpAndCappedToFitAnInt) {
  // A poll() timeout rounded down would wake a moment early and spin.
  const Deadline soon(std::chrono::microseconds(900));
  const int ms = soon.wait_ms();
  // 900 µs left round up to 1; 0 is accepted only when the thread was held up past the limit.
  EXPECT_TRUE(ms == 1 || (ms == 0 && soon.passed())) << ms;

  const Deadline fractional(std::chrono::duration<double>(0.35));
  EXPECT_GT(fractional.wait_ms(), 300);
  EXPECT_LE(fractional.wait_ms(), 350);

  // Ten years are about 3.2e11 ms, well over the cap of 2^30 (about 1.07e9).
  const Deadline years(std::chrono::hours(24 * 365 * 10));
  EXPECT_FALSE(years.unlimited());
  EXPECT_EQ(years.wait_ms(), 1 << 30);
}

TEST(DeadlineTest, PassesOnceItsTimeIsUp) {
  const Deadline d(30ms);
  EXPECT_FALSE(d.passed());
  EXPECT_GT(d.left(), 0ms);
  EXPECT_LE(d.left(), 30ms);
  std::this_thread::sleep_for(40ms);
  EXPECT_TRUE(d.passed());
  EXPECT_EQ(d.wait_ms(), 0);
}

}  // namespace
}  // namespace zorel::platform
