// The stream's pacing and its end on a stale channel, against the wall clock:
// after their first part, streams belong to the streaming workers, which wait
// on epoll in real time. Labelled timing (tests/CMakeLists.txt): the sanitizer
// runs leave them out, as their slowdown would decide the counts.
#include <gtest/gtest.h>

#include "http/server_fixture.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

class VideoTest : public ServerTest {};

TEST_F(VideoTest, PartsArriveAtTheRequestedRate) {
  server_->Channel(2)->SetMaxFPS(10);
  struct Row {
    std::string target;
    double per_second;
  } rows[] = {
      {"/mjpeg?channel=1&fps=7", 7},
      {"/mjpeg?channel=1&fps=abc", 30},  // 100 capped to the channel's 30
      {"/mjpeg?channel=1&fps=0.5", 1},
      {"/mjpeg?channel=2&fps=250", 10},
  };
  for (const auto& r : rows) {
    Deliver(1, std::string(5000, 'j'));  // fresh frames for the whole count
    Deliver(2, std::string(5000, 'k'));
    int parts = CountParts(r.target, milliseconds(2500));
    double expected = r.per_second * 2.5 + 1;  // the first part goes out at once
    EXPECT_GE(parts, expected * 0.7) << r.target;  // a busy machine wakes sleepers late
    EXPECT_LE(parts, expected * 1.1 + 1) << r.target;
  }
}

TEST_F(VideoTest, StreamEndsWhenTheChannelGoesStale) {
  Deliver(8, "last frame");
  auto t0 = Clock::now();
  int parts = CountParts("/mjpeg?channel=8&fps=2", seconds(20));
  auto took = Clock::now() - t0;
  EXPECT_GE(took, seconds(9));
  EXPECT_LE(took, seconds(13));
  EXPECT_GE(parts, 17);
}

}  // namespace
}  // namespace lumotra
