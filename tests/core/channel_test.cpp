#include "core/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/resources.h"
#include "support/wait.h"

namespace lumotra {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A clock the test moves by hand.
WallTime fake_now = WallTime{} + std::chrono::hours(24 * 365 * 50);
WallTime FakeNow() { return fake_now; }

TEST(Channel, NewChannelIsEnabledEmptyAndStale) {
  TChannel c(&FakeNow);
  EXPECT_EQ(c.FrameSize(), 0);
  EXPECT_TRUE(c.Active());
  EXPECT_EQ(c.MaxFPS(), 30);
  EXPECT_EQ(c.StaleSeconds(), 10);
  EXPECT_TRUE(c.IsStale());
  EXPECT_EQ(*c.FrameData(), "");
}

TEST(Channel, FreshForTenWholeSecondsAfterStore) {
  TChannel c(&FakeNow);
  const WallTime stored = fake_now;
  c.Lock();
  c.StoreFrame("abcdef", 6);
  c.Unlock();
  EXPECT_EQ(c.FrameTime(), stored);
  struct Row {
    std::chrono::nanoseconds offset;
    bool stale;
  } rows[] = {
      {milliseconds(0), false},          {milliseconds(9900), false},
      {milliseconds(9999), false},       {seconds(10), true},
      {seconds(60), true},               {-milliseconds(9900), false},  // clock set back a little
      {-seconds(15), true},                                              // frame "from the future"
  };
  for (const auto& r : rows) {
    fake_now = stored + std::chrono::duration_cast<WallClock::duration>(r.offset);
    EXPECT_EQ(c.IsStale(), r.stale) << r.offset.count();
  }
  fake_now = stored;
}

TEST(Channel, StoreReplacesWholeFrameAndReadersKeepTheirCopy) {
  TChannel c(&FakeNow);
  ChannelLock lock(c);
  c.StoreFrame("0123456789", 10);
  TChannel::Frame held = c.FrameData();
  c.StoreFrame("xyz", 3);
  EXPECT_EQ(c.FrameSize(), 3);
  EXPECT_EQ(*c.FrameData(), "xyz");
  EXPECT_EQ(*held, "0123456789");  // a reader mid-send never sees a partly replaced frame
  c.StoreFrame(nullptr, 0);
  EXPECT_EQ(c.FrameSize(), 0);
  EXPECT_FALSE(c.IsStale());
}

TEST(Channel, ActiveTrueStampsActivatedAtEvenWhenAlreadyTrue) {
  TChannel c(&FakeNow);
  const WallTime t0 = fake_now;
  c.SetActive(true);
  EXPECT_EQ(c.ActivatedAt(), t0);
  fake_now += seconds(5);
  c.SetActive(false);
  EXPECT_EQ(c.ActivatedAt(), t0);
  c.SetActive(true);
  EXPECT_EQ(c.ActivatedAt(), fake_now);
  fake_now = t0;
}

TEST(Channel, LockIsRecursiveAndExcludesOtherThreads) {
  TChannel c;
  c.Lock();
  // Nested accessors under the outer lock neither block nor see a half-done store.
  c.StoreFrame("abc", 3);
  EXPECT_EQ(c.FrameSize(), 3);
  EXPECT_EQ(*c.FrameData(), "abc");
  EXPECT_FALSE(c.IsStale());
  std::atomic<pid_t> other{0};
  std::atomic<bool> other_got_in{false};
  std::thread t([&] {
    other = testing::ThreadId();
    c.SetMaxFPS(5);
    other_got_in = true;
  });
  ASSERT_TRUE(testing::Eventually([&] { return other != 0; }));
  // The other thread goes to sleep on the lock, or, were it not excluded, gets in.
  EXPECT_TRUE(testing::WaitUntilAsleep(other, [&] { return other_got_in.load(); }));
  EXPECT_FALSE(other_got_in);
  c.Unlock();
  t.join();
  EXPECT_EQ(c.MaxFPS(), 5);
}

}  // namespace
}  // namespace lumotra
