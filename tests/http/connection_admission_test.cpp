#include "http/connection_admission.h"

#include <gtest/gtest.h>

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using Verdict = TConnectionAdmission::TVerdict;
using Clock = TConnectionAdmission::Clock;

constexpr uint32_t kA = 1, kB = 2;

// Honest clients send their request at once: a burst of them from one address
// is taken whole; only connections that keep waiting past the grace count.
TEST(ConnectionAdmission, BurstsPassIdleConnectionsPastTheGraceAreLimitedPerAddress) {
  TConnectionAdmission admission({100000, 3, 1000ms});
  const auto t0 = Clock::time_point{} + 100s;
  for (int fd = 0; fd < 2000; ++fd) ASSERT_EQ(admission.Admit(fd, kA, fd, t0), Verdict::kAdmit);
  for (int fd = 3; fd < 2000; ++fd) admission.Done(fd);  // they sent their requests
  EXPECT_EQ(admission.Admit(5000, kA, 3, t0 + 500ms), Verdict::kAdmit) << "within the grace";
  EXPECT_EQ(admission.Admit(5001, kA, 4, t0 + 2s), Verdict::kTooManyPending);
  EXPECT_EQ(admission.Admit(6000, kB, 4, t0 + 2s), Verdict::kAdmit) << "another address";

  // Past the grace the three oldest of the address may go on waiting, no more.
  EXPECT_TRUE(admission.MayWait(2, t0 + 2s));
  EXPECT_FALSE(admission.MayWait(5000, t0 + 2s));
  EXPECT_TRUE(admission.MayWait(5000, t0 + 1200ms)) << "its own grace has not passed";
  admission.Done(5000);
  admission.Done(0);  // one of the old ones completes its request
  EXPECT_EQ(admission.Admit(5002, kA, 3, t0 + 2s), Verdict::kAdmit);
}

TEST(ConnectionAdmission, OpenConnectionsAreLimitedWhateverTheAddress) {
  TConnectionAdmission admission({10, 64, 1000ms});
  const auto t0 = Clock::time_point{} + 100s;
  EXPECT_EQ(admission.Admit(1, kA, 9, t0), Verdict::kAdmit);
  EXPECT_EQ(admission.Admit(2, kB, 10, t0), Verdict::kTooManyOpen);
  EXPECT_TRUE(admission.MayWait(2, t0 + 5s)) << "a refused connection is not tracked";
}

}  // namespace
}  // namespace lumotra
