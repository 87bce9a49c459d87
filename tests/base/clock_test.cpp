// The clocks, pauses and timed waits of base/clock.h, on the virtual clock a
// test installs as their time source.
#include "base/clock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "support/virtual_clock.h"

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing::VirtualClock;

TEST(Clock, TimesMoveWithTheInstalledSource) {
  VirtualClock clock;
  const WallTime wall = WallNow();
  const SteadyTime steady = SteadyNow();
  const int64_t ticks = PreciseTicks();
  ASSERT_TRUE(clock.Advance(1500ms, 0));
  EXPECT_EQ(WallNow() - wall, 1500ms);
  EXPECT_EQ(SteadyNow() - steady, 1500ms);
  EXPECT_EQ(PreciseTicks() - ticks, 1500 * PreciseTickRate() / 1000);
}

TEST(Clock, TimerSleepIsClampedToASecond) {
  VirtualClock clock;
  TimerSleep(0);
  TimerSleep(-5);
  auto slept = std::async(std::launch::async, [] { TimerSleep(5000); });
  ASSERT_TRUE(clock.Advance(1000ms));
  slept.get();
  EXPECT_EQ(clock.Sleeps(), std::vector<nanoseconds>{1000ms});
}

TEST(Clock, PauseUnlessStepsAndEndsOnceStopHolds) {
  VirtualClock clock;
  std::atomic<bool> stop{false};
  auto paused = std::async(std::launch::async, [&] { PauseUnless(500ms, [&] { return stop.load(); }); });
  ASSERT_TRUE(clock.Advance(120ms));
  stop = true;
  ASSERT_TRUE(clock.AdvanceToNextWake());  // the step under way ends, the next is not taken
  paused.get();
  EXPECT_EQ(clock.Elapsed(), 150ms);
  EXPECT_EQ(clock.Sleeps(), std::vector<nanoseconds>(3, 50ms));
}

TEST(Clock, PollForEndsAtReadinessOrAtItsLimit) {
  VirtualClock clock;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  pollfd p{fds[0], POLLIN, 0};
  auto silent = std::async(std::launch::async, [&] { return PollFor(&p, 1, 20s); });
  ASSERT_TRUE(clock.Advance(20s - 1ms));
  EXPECT_EQ(silent.wait_for(0s), std::future_status::timeout);
  ASSERT_TRUE(clock.Advance(1ms));
  EXPECT_EQ(silent.get(), 0);
  auto answered = std::async(std::launch::async, [&] { return PollFor(&p, 1, 20s); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  ASSERT_EQ(write(fds[1], "x", 1), 1);  // ready long before the limit, with the clock standing still
  EXPECT_EQ(answered.get(), 1);
  EXPECT_EQ(clock.Elapsed(), 20s);
  close(fds[0]);
  close(fds[1]);
}

// On the system's clock a limit is a wait of at least that long, to the
// microsecond: a wait that ended early would be asked again and again until the
// time had passed, spinning the thread that waits (a lower bound only: no load
// can make the wait shorter).
TEST(Clock, SystemPollForWaitsItsWholeLimit) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  pollfd p{fds[0], POLLIN, 0};
  for (int i = 0; i < 50; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PollFor(&p, 1, 1ms), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1ms) << "try " << i;
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace lumotra
