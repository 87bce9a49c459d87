#include "http/connection_admission.h"

#include <gtest/gtest.h>

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using Verdict = TConnectionAdmission::TVerdict;
using Clock = TConnectionAdmission::Clock;

const std::string kA = "10.0.0.1", kB = "::1";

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

// A proxy's connection that names its client counts for that client from
// then on: the proxy's own address is not held to one client's share.
TEST(ConnectionAdmission, ReaddressedConnectionCountsForItsClient) {
  TConnectionAdmission admission({100000, 1, 1000ms});
  const auto t0 = Clock::time_point{} + 100s;
  ASSERT_EQ(admission.Admit(1, kA, 0, t0), Verdict::kAdmit);
  ASSERT_EQ(admission.Admit(2, kA, 1, t0 + 10ms), Verdict::kAdmit);
  admission.Readdress(1, kB);
  EXPECT_TRUE(admission.MayWait(2, t0 + 2s)) << "the proxy's address has one waiting now";
  EXPECT_TRUE(admission.MayWait(1, t0 + 2s));
  EXPECT_EQ(admission.Admit(3, kB, 2, t0 + 2s), Verdict::kTooManyPending)
      << "the client's share is used up";
  admission.Done(1);
  EXPECT_EQ(admission.Admit(4, kB, 2, t0 + 2s), Verdict::kAdmit);
}

}  // namespace
}  // namespace lumotra
