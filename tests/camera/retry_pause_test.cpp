#include "camera/retry_pause.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumotra {
namespace {

using std::chrono::milliseconds;

std::vector<long> Pauses(TRetryPause& retry, milliseconds floor, int n) {
  std::vector<long> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<long>(retry.AfterFailure(floor).count()));
  return out;
}

TEST(RetryPause, FirstFailureKeepsItsOwnPauseThenGrowsToTheCapAndAFrameResets) {
  TRetryPause lost;
  EXPECT_EQ(Pauses(lost, milliseconds(0), 8),
            (std::vector<long>{0, 250, 500, 1000, 2000, 4000, 4000, 4000}));
  lost.GoodConnection();
  EXPECT_EQ(Pauses(lost, milliseconds(0), 2), (std::vector<long>{0, 250}));

  TRetryPause refused;  // a failed connect never waits less than its own 500 ms
  EXPECT_EQ(Pauses(refused, milliseconds(500), 6),
            (std::vector<long>{500, 500, 500, 1000, 2000, 4000}));
  EXPECT_EQ(Pauses(refused, milliseconds(500), 200).back(),
            4000);  // stays capped however long it fails
}

}  // namespace
}  // namespace lumotra
