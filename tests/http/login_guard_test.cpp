#include "http/login_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using Clock = TLoginGuard::Clock;

TEST(LoginGuard, LocksAtTheLimitWithinTheWindowAndSaysSoOnce) {
  TLoginGuard guard;
  guard.SetLimits({3, 60s, 100});
  const auto t0 = Clock::time_point{} + 1000s;
  EXPECT_FALSE(guard.Failed("10.0.0.1", t0));
  EXPECT_FALSE(guard.Failed("10.0.0.1", t0 + 10s));
  EXPECT_FALSE(guard.Locked("10.0.0.1", t0 + 10s));
  EXPECT_TRUE(guard.Failed("10.0.0.1", t0 + 20s));  // the third: locked, tell the log
  EXPECT_FALSE(guard.Failed("10.0.0.1", t0 + 21s));  // told once only
  EXPECT_TRUE(guard.Locked("10.0.0.1", t0 + 59s));
  EXPECT_FALSE(guard.Locked("10.0.0.2", t0 + 59s)) << "other addresses are not touched";
  EXPECT_FALSE(guard.Locked("10.0.0.1", t0 + 60s)) << "the window counts from the first failure";

  // Failures spread wider than the window never lock.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(guard.Failed("10.0.0.3", t0 + i * 31s));
  EXPECT_FALSE(guard.Locked("10.0.0.3", t0 + 300s));
}

TEST(LoginGuard, RemembersABoundedNumberOfAddressesDroppingTheOldestWindow) {
  TLoginGuard guard;
  guard.SetLimits({1, 60s, 3});
  const auto t0 = Clock::time_point{} + 1000s;
  for (int i = 0; i < 3; ++i) guard.Failed("10.0.0." + std::to_string(i), t0 + i * 1s);
  guard.Failed("10.0.1.0", t0 + 5s);  // full: the window that began first makes way
  EXPECT_FALSE(guard.Locked("10.0.0.0", t0 + 6s));
  EXPECT_TRUE(guard.Locked("10.0.0.1", t0 + 6s));
  EXPECT_TRUE(guard.Locked("10.0.1.0", t0 + 6s));
  guard.Failed("10.0.2.0", t0 + 70s);  // ended windows go before any running one
  EXPECT_TRUE(guard.Locked("10.0.2.0", t0 + 71s));
}

// Keys are remembered per address: a bounded number per address (the oldest
// goes), and a bounded number of addresses (the one used least recently goes).
TEST(LoginGuard, RemembersVerifiedKeysPerAddressWithinBounds) {
  TLoginGuard guard;
  guard.SetLimits({1, 60s, 2});
  const auto t0 = Clock::time_point{} + 1000s;
  guard.Verified("10.0.0.1", "office", t0);
  EXPECT_TRUE(guard.VerifiedFrom("10.0.0.1", "office"));
  EXPECT_FALSE(guard.VerifiedFrom("10.0.0.2", "office")) << "verified from another address";
  EXPECT_FALSE(guard.VerifiedFrom("10.0.0.1", "root"));

  for (size_t i = 0; i < TLoginGuard::kKeysPerAddress - 1; ++i)
    guard.Verified("10.0.0.1", "k" + std::to_string(i), t0);
  guard.Verified("10.0.0.1", "office", t0 + 1s);  // used again: the latest now
  guard.Verified("10.0.0.1", "one-more", t0 + 1s);
  EXPECT_TRUE(guard.VerifiedFrom("10.0.0.1", "office"));
  EXPECT_FALSE(guard.VerifiedFrom("10.0.0.1", "k0")) << "the oldest key made way";

  guard.Verified("10.0.0.2", "b", t0 + 2s);
  guard.Verified("10.0.0.1", "office", t0 + 3s);
  guard.Verified("10.0.0.3", "c", t0 + 4s);  // full: 10.0.0.2 was used least recently
  EXPECT_FALSE(guard.VerifiedFrom("10.0.0.2", "b"));
  EXPECT_TRUE(guard.VerifiedFrom("10.0.0.1", "office"));
  EXPECT_TRUE(guard.VerifiedFrom("10.0.0.3", "c"));
}

}  // namespace
}  // namespace lumotra
