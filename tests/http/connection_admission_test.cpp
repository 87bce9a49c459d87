#include "http/connection_admission.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using Verdict = TConnectionAdmission::TVerdict;
using Clock = TConnectionAdmission::Clock;

constexpr const char* kA = "10.0.0.1";
constexpr const char* kB = "::1";

// The policy with a record of the connections it displaced.
struct Admission {
  explicit Admission(const TAdmissionLimits& limits)
      : policy(limits, [this](int fd) { shed.push_back(fd); }) {}
  std::vector<int> shed;
  TConnectionAdmission policy;
};

// Honest clients send their request at once: a burst of them from one address
// is taken whole; of the ones that stay idle past the grace, an address keeps
// its newest few, and a new connection displaces its oldest.
TEST(ConnectionAdmission, BurstsPassAndAnAddressKeepsItsNewestIdleOnes) {
  Admission a({100000, 3, 1000ms});
  const auto t0 = Clock::time_point{} + 100s;
  for (int fd = 0; fd < 2000; ++fd) ASSERT_EQ(a.policy.Admit(fd, kA, fd, t0), Verdict::kAdmit);
  for (int fd = 3; fd < 2000; ++fd) a.policy.Done(fd);  // they sent their requests
  EXPECT_TRUE(a.shed.empty());
  EXPECT_EQ(a.policy.Admit(5000, kA, 3, t0 + 500ms), Verdict::kAdmit) << "within the grace";
  EXPECT_TRUE(a.shed.empty());

  // Three idle past the grace: a new one of the address displaces the oldest.
  EXPECT_EQ(a.policy.Admit(5001, kA, 4, t0 + 2s), Verdict::kAdmit);
  EXPECT_EQ(a.shed, std::vector<int>{0});
  EXPECT_EQ(a.policy.Admit(6000, kB, 4, t0 + 2s), Verdict::kAdmit) << "another address";
  EXPECT_EQ(a.shed, std::vector<int>{0});

  // 1, 2 and 5000 are past the grace: all may wait. Later 5001 passes it too,
  // and the oldest of the four (1) is one too many.
  EXPECT_TRUE(a.policy.MayWait(1, t0 + 2s));
  EXPECT_TRUE(a.policy.MayWait(5000, t0 + 2s));
  EXPECT_FALSE(a.policy.MayWait(1, t0 + 3s));
  EXPECT_TRUE(a.policy.MayWait(2, t0 + 3s));
  EXPECT_TRUE(a.policy.MayWait(5001, t0 + 3s));
  EXPECT_TRUE(a.policy.MayWait(0, t0 + 3s)) << "displaced: no longer tracked";
}

// Near the cap idle connections get the short grace; at the cap a new one
// displaces the oldest idle connection of any address; a server whose every
// connection is being served refuses.
TEST(ConnectionAdmission, NearTheCapTheIdleMakeRoomOldestFirst) {
  Admission a({8, 64, 3000ms});
  const auto t0 = Clock::time_point{} + 100s;
  EXPECT_EQ(a.policy.Admit(1, kA, 0, t0), Verdict::kAdmit);
  EXPECT_TRUE(a.policy.MayWait(1, t0 + 1s)) << "no pressure: the full grace";
  EXPECT_EQ(a.policy.Admit(2, kB, 6, t0 + 100ms), Verdict::kAdmit);  // 6 of 8 open: pressure
  EXPECT_FALSE(a.policy.MayWait(1, t0 + 1s)) << "under pressure the grace is short";
  EXPECT_TRUE(a.policy.MayWait(2, t0 + 200ms));

  EXPECT_EQ(a.policy.Admit(3, kB, 8, t0 + 300ms), Verdict::kAdmit) << "at the cap";
  EXPECT_EQ(a.shed, std::vector<int>{1}) << "the oldest idle, whatever its address";
  a.policy.Done(2);
  a.policy.Done(3);
  EXPECT_EQ(a.policy.Admit(4, kA, 8, t0 + 400ms), Verdict::kTooManyOpen)
      << "nothing idle to displace";
  EXPECT_EQ(a.shed, std::vector<int>{1});
  EXPECT_EQ(a.policy.Admit(5, kA, 7, t0 + 500ms), Verdict::kAdmit);
  EXPECT_EQ(a.policy.Admit(6, kA, 8 + TConnectionAdmission::kShedSlack, t0 + 600ms),
            Verdict::kWaitForRoom)
      << "displaced ones still closing: no further past the cap, room is on its way";
  EXPECT_EQ(a.policy.Admit(7, kA, 3, t0 + 700ms), Verdict::kAdmit);
  EXPECT_TRUE(a.policy.MayWait(5, t0 + 1s)) << "pressure is over";
}

// A proxy's connection that names its client counts for that client from
// then on: the proxy's own address is not held to one client's share.
TEST(ConnectionAdmission, ReaddressedConnectionCountsForItsClient) {
  Admission a({100000, 1, 1000ms});
  const auto t0 = Clock::time_point{} + 100s;
  ASSERT_EQ(a.policy.Admit(1, kA, 0, t0), Verdict::kAdmit);
  ASSERT_EQ(a.policy.Admit(2, kA, 1, t0 + 10ms), Verdict::kAdmit);
  a.policy.Readdress(1, kB);
  EXPECT_TRUE(a.policy.MayWait(2, t0 + 2s)) << "the proxy's address has one idle now";
  EXPECT_TRUE(a.policy.MayWait(1, t0 + 2s));
  EXPECT_EQ(a.policy.Admit(3, kB, 2, t0 + 2s), Verdict::kAdmit);
  EXPECT_EQ(a.shed, std::vector<int>{1}) << "the client's share is used up: its oldest goes";
  EXPECT_EQ(a.policy.Admit(4, kA, 2, t0 + 2s), Verdict::kAdmit);
  EXPECT_EQ(a.shed, (std::vector<int>{1, 2})) << "the proxy's own share is one too";
}

}  // namespace
}  // namespace lumotra
