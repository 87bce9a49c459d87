// The stream's pacing and its end on a stale channel, on the virtual clock:
// the streaming workers' timed waits are the clock's, so the test moves time
// through each of their wake-ups and counts exactly what went out, however
// slow the machine.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "http/server_fixture.h"
#include "http/stream_workers.h"
#include "support/wait.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

class VideoPacingTest : public ServerTest {
 protected:
  // A viewer that reads parts on its own thread until its stream ends.
  struct Viewer {
    std::atomic<int> parts{0};
    std::atomic<bool> ended{false};
    int fd = -1;
    std::future<void> reading;
  };

  // Opens `target` (its first part goes out at once) and starts reading it.
  void Watch(Viewer& v, const std::string& target) {
    HttpClient stream = OffThread([&] {
      HttpResponse head;
      return OpenStream(target, &head);
    });
    ASSERT_GE(stream.Fd(), 0);
    v.fd = stream.Fd();
    v.reading = std::async(std::launch::async, [&v, stream = std::move(stream)]() mutable {
      std::string frame;
      while (ReadPart(stream, v.parts == 0, frame)) ++v.parts;
      v.ended = true;
    });
  }

  // The parts of `channel` the server has finished since `before`, once the
  // viewer has read every one of them.
  int PartsSentAndRead(int channel, uint64_t before, const Viewer& v) {
    int sent = 0;
    EXPECT_TRUE(Eventually([&] {
      sent = static_cast<int>(server_->Channel(channel)->PartsSent() - before);
      return v.parts == sent;
    })) << v.parts << " read of " << sent;
    return sent;
  }
};

// While the camera is silent a stream repeats the newest frame at its rate:
// the one asked for, 100 when the rate is no number, never above the
// channel's cap, at least one part a second.
TEST_F(VideoPacingTest, PartsGoOutAtTheRequestedRate) {
  VirtualClock clock;
  server_->Channel(2)->SetMaxFPS(10);
  struct Row {
    int channel;
    std::string target;
    int per_second;
  } rows[] = {
      {1, "/mjpeg?channel=1&fps=7", 7},
      {1, "/mjpeg?channel=1&fps=abc", 30},  // 100 capped to the channel's 30
      {1, "/mjpeg?channel=1&fps=0.5", 1},
      {2, "/mjpeg?channel=2&fps=250", 10},
  };
  for (const auto& r : rows) {
    // Small enough that every part of the row fits the socket buffers: each
    // write completes at once however slowly the viewer reads, so no part is
    // still in flight when the next falls due.
    Deliver(r.channel, std::string(200, 'j'));
    const uint64_t before = server_->Channel(r.channel)->PartsSent();
    Viewer v;
    Watch(v, r.target);
    // 2.42 s: no repetition falls due at the very end, where its part would
    // race the count.
    ASSERT_TRUE(clock.Advance(milliseconds(2420))) << r.target;
    // The first part at once, then a repetition half a period after each part
    // was due; a timed wait ends on a whole millisecond, so a repetition may
    // start its period up to 1 ms late: never more parts than that grid, and
    // at most 5 % fewer.
    const int grid = 1 + static_cast<int>(2.42 * r.per_second - 0.5);
    const int parts = PartsSentAndRead(r.channel, before, v);
    EXPECT_LE(parts, grid) << r.target;
    EXPECT_GE(parts, grid - std::max(1, grid / 20)) << r.target;
    ::shutdown(v.fd, SHUT_RDWR);  // the viewer leaves before the next row
    v.reading.get();
    EXPECT_TRUE(Eventually([&] { return server_->StreamWorkers().Streams() == 0; })) << r.target;
  }
}

// A camera on the stream's own beat: each frame goes out as it arrives, and
// the worker sleeps once per frame. The repetition it had set up for a frame
// that then came in time is dropped, not waited for: a wait that ends for
// nothing would double the worker's wake-ups on every stream.
TEST_F(VideoPacingTest, CameraOnTheStreamsBeatCostsOneWakePerFrame) {
  VirtualClock clock;
  Deliver(3, std::string(200, 'j'));
  const uint64_t before = server_->Channel(3)->PartsSent();
  Viewer v;
  Watch(v, "/mjpeg?channel=3&fps=5");
  ASSERT_TRUE(Eventually([&] { return v.parts == 1; }));
  ASSERT_TRUE(clock.WaitForSleepers(1));
  const size_t sleeps_before = clock.Sleeps().size();
  constexpr int kFrames = 20;
  for (int n = 1; n <= kFrames; ++n) {
    ASSERT_TRUE(clock.Advance(milliseconds(200))) << "frame " << n;
    Deliver(3, std::string(200, static_cast<char>('a' + n % 26)));
    ASSERT_TRUE(Eventually([&] { return v.parts == 1 + n; })) << "frame " << n << " did not go out on arrival";
  }
  ASSERT_TRUE(clock.WaitForSleepers(1));
  EXPECT_EQ(server_->Channel(3)->PartsSent() - before, 1u + kFrames) << "a frame was repeated";
  EXPECT_LE(clock.Sleeps().size() - sleeps_before, static_cast<size_t>(kFrames + 1));
  ::shutdown(v.fd, SHUT_RDWR);
  v.reading.get();
}

// A stream whose channel gets no new frame ends once the frame is ten whole
// seconds old, after repeating it at its rate until then.
TEST_F(VideoPacingTest, StreamEndsWhenTheChannelGoesStale) {
  VirtualClock clock;
  Deliver(8, "last frame");
  const uint64_t before = server_->Channel(8)->PartsSent();
  Viewer v;
  Watch(v, "/mjpeg?channel=8&fps=2");
  ASSERT_TRUE(clock.Advance(milliseconds(9900)));
  EXPECT_EQ(PartsSentAndRead(8, before, v), 20);  // 0, 0.5, ... 9.5 s
  EXPECT_EQ(server_->StreamWorkers().Streams(), 1) << "ended before the frame was ten seconds old";
  ASSERT_TRUE(clock.RunUntil([&] { return v.ended.load(); }));
  EXPECT_GE(clock.Elapsed(), seconds(10));
  EXPECT_LE(clock.Elapsed(), milliseconds(11500));  // the pause after a stale channel, then the close
  EXPECT_EQ(v.parts, 20);
  v.reading.get();
}

}  // namespace
}  // namespace lumotra
