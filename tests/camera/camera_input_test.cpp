#include "camera/camera_input.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "camera/camera_pull.h"
#include "camera/fake_camera.h"
#include "camera/jpeg_test_data.h"
#include "support/virtual_clock.h"
#include "support/wait.h"

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeCamera;
using testing::Frames;
using testing::MultipartHead;
using testing::MultipartPart;
using testing::PullCamera;
using testing::TinyJpeg;
using testing::VirtualClock;

std::unique_ptr<TCameraInput> Pull(Frames& frames, int port, std::chrono::milliseconds wait = 20s,
                                   std::string user = "", std::string password = "",
                                   std::string host = "127.0.0.1") {
  return PullCamera(frames.Sink(), host, port, "/video.mjpg?res=2", user, password, wait);
}

TEST(CameraInput, RequestBytesAreExactlyTheListedLines) {
  FakeCamera camera([](int fd, FakeCamera& c) { c.Stall(fd); });
  Frames frames;
  for (auto [user, password, encoded] :
       {std::tuple{"", "", "Og=="}, std::tuple{"root", "mjpg", "cm9vdDptanBn"}}) {
    const size_t before = camera.Requests().size();
    auto input = Pull(frames, camera.Port(), 300ms, user, password);
    ASSERT_TRUE(Eventually([&] { return camera.Requests().size() > before; }));
    EXPECT_EQ(camera.Requests().back(),
              "GET /video.mjpg?res=2 HTTP/1.1\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(camera.Port()) +
                  "\r\n"
                  "User-Agent: Mozilla/5.0\r\n"
                  "Accept: */*\r\n"
                  "Keep-Alive: 300\r\n"
                  "Connection: keep-alive\r\n"
                  "Authorization: Basic " +
                  encoded +
                  "\r\n"
                  "\r\n");
  }
}

TEST(CameraInput, HandsOverImagesOfAMultipartAnswerInOrderEndingWithTheNewest) {
  FakeCamera camera([](int fd, FakeCamera& c) {
    // Written in pieces that cut through boundaries and markers; the short
    // pauses let the pieces arrive as separate reads (test data, not a wait).
    std::string all = MultipartHead();
    for (int i = 0; i < 20; ++i) all += MultipartPart(TinyJpeg("frame" + std::to_string(i)));
    for (size_t at = 0; at < all.size(); at += 7) {
      FakeCamera::SendAll(fd, all.substr(at, 7));
      if (at % 70 == 0) std::this_thread::sleep_for(1ms);
    }
    c.Stall(fd);
  });
  Frames frames;
  auto input = Pull(frames, camera.Port(), 300ms);
  ASSERT_TRUE(Eventually([&] {
    auto got = frames.Copy();
    return !got.empty() && got.back() == TinyJpeg("frame19");
  }));
  // Images that arrived together were cut down to the newest; each one handed
  // over is whole, and none comes twice or out of order.
  int last = -1;
  for (const std::string& frame : frames.Copy()) {
    int i = -1;
    for (int k = 0; k < 20; ++k)
      if (frame == TinyJpeg("frame" + std::to_string(k))) i = k;
    EXPECT_GT(i, last) << "not a whole image, or out of order";
    last = i;
  }
  EXPECT_EQ(camera.Connections(), 1);
}

// A camera flooding tiny images can never queue work for the owner thread
// faster than it is done: of the images already received only the newest goes.
TEST(CameraInput, SeveralCompleteImagesAtOnceHandOverOnlyTheNewest) {
  FakeCamera camera([](int fd, FakeCamera& c) {
    std::string burst = MultipartHead();
    for (int i = 0; i < 200; ++i) burst += MultipartPart(TinyJpeg("burst" + std::to_string(i)));
    FakeCamera::SendAll(fd, burst);
    c.Stall(fd);
  });
  Frames frames;
  auto input = Pull(frames, camera.Port(), 300ms);
  // burst199 is the last image: once it is handed over, nothing else can be.
  ASSERT_TRUE(Eventually(
      [&] { return frames.Count() >= 1 && frames.Copy().back() == TinyJpeg("burst199"); }));
  EXPECT_LE(frames.Count(), 10u) << "older images of the burst were handed over too";
  RecordProperty("frames_handed_over_of_200", std::to_string(frames.Count()));
}

// On the virtual clock: a refused attempt is followed by a 500 ms pause, and
// the camera, up again meanwhile, is reached by the first attempt after it.
TEST(CameraInput, RetriesARefusedConnectionAfterAPause) {
  int port;
  {
    FakeCamera gone(nullptr);
    port = gone.Port();
  }  // nothing listens there now
  Frames frames;
  std::unique_ptr<TCameraInput> input;  // before the clock: ends after the clock lets go of it
  VirtualClock clock;
  input = Pull(frames, port);
  ASSERT_TRUE(clock.WaitForSleepers(1));  // refused, and pausing
  FakeCamera camera(
      [](int fd, FakeCamera& c) {
        FakeCamera::SendAll(fd, MultipartHead() + MultipartPart(TinyJpeg("up")));
        c.Stall(fd);
      },
      port);
  ASSERT_TRUE(clock.Advance(499ms));
  ASSERT_TRUE(clock.WaitForSleepers(1));
  EXPECT_EQ(camera.Connections(), 0) << "asked again before the pause was over";
  ASSERT_TRUE(clock.Advance(1ms));
  EXPECT_TRUE(camera.WaitConnections(1));
  EXPECT_TRUE(Eventually([&] { return frames.Count() >= 1; }));
  EXPECT_EQ(clock.Elapsed(), 500ms);
}

// A camera that closes at once (a wrong password, a broken stream) is asked
// again at once the first time, then after pauses growing from 250 ms to 4 s,
// so the relay never floods a misconfigured camera. On the virtual clock,
// moved through the pauses only (each connection ends by the camera's close),
// the connections come at exactly these moments.
TEST(CameraInput, CameraThatKeepsClosingAtOnceIsRetriedAtOnceThenLessOften) {
  std::mutex mu;
  std::vector<std::chrono::nanoseconds> at;  // virtual time of each connection
  Frames frames;
  std::unique_ptr<TCameraInput> input;  // before the clock: ends after the clock lets go of it
  VirtualClock clock;
  FakeCamera camera([&](int, FakeCamera&) {  // after the clock: closed before the clock goes
    std::lock_guard lock(mu);
    at.push_back(clock.Elapsed());
  });
  input = Pull(frames, camera.Port());
  ASSERT_TRUE(clock.RunPausesUntil([&] { return camera.Requests().size() >= 7; }));
  std::lock_guard lock(mu);
  at.resize(7);
  EXPECT_EQ(
      at, (std::vector<std::chrono::nanoseconds>{0ms, 0ms, 250ms, 750ms, 1750ms, 3750ms, 7750ms}));
  EXPECT_EQ(frames.Count(), 0u);
}

// On the virtual clock: a camera that stops sending keeps its connection for
// exactly the receive wait (20 s, the thread's own default, as cameras get
// it), then it is dropped and asked again at once.
TEST(CameraInput, StalledCameraIsDroppedAfterTheReceiveWaitAndReconnected) {
  FakeCamera camera([](int fd, FakeCamera& c) {
    FakeCamera::SendAll(fd, MultipartHead() + MultipartPart(TinyJpeg("one")));
    c.Stall(fd);
  });
  Frames frames;
  std::unique_ptr<TCameraInput> input;  // before the clock: ends after the clock lets go of it
  VirtualClock clock;
  input = PullCamera(frames.Sink(), "127.0.0.1", camera.Port(), "/v", "", "");
  ASSERT_TRUE(Eventually([&] { return frames.Count() >= 1; }));
  ASSERT_TRUE(clock.WaitForSleepers(1));  // waiting for more data
  ASSERT_TRUE(clock.Advance(20s - 1ms));
  ASSERT_TRUE(clock.WaitForSleepers(1));
  EXPECT_EQ(camera.Connections(), 1) << "dropped before the receive wait was over";
  ASSERT_TRUE(clock.Advance(1ms));
  EXPECT_TRUE(camera.WaitConnections(2));
  EXPECT_EQ(clock.Elapsed(), 20s);
}

// The camera keeps sending an image that never ends, and the receive wait
// (20 s, on a virtual clock that does not move) can never run out: only the
// 2 MiB bound can end the connection.
TEST(CameraInput, MoreThanTwoMebibytesWithoutAnImageEndDropsTheConnection) {
  std::atomic<int> connection{0};
  std::atomic<size_t> sent_before_drop{0};
  std::atomic<bool> first_ended{false};
  FakeCamera camera([&](int fd, FakeCamera& c) {
    if (connection++ > 0) return c.Stall(fd);
    FakeCamera::SendAll(fd, MultipartHead() + "\xFF\xD8");
    const std::string chunk(64 * 1024, '\x01');
    size_t sent = 0;
    while (!c.Closing() && FakeCamera::SendAll(fd, chunk)) sent += chunk.size();
    sent_before_drop = sent;
    first_ended = true;
  });
  Frames frames;
  std::unique_ptr<TCameraInput> input;  // before the clock: ends after the clock lets go of it
  VirtualClock clock;
  input = Pull(frames, camera.Port());
  EXPECT_TRUE(camera.WaitConnections(2)) << "the relay kept reading an endless image";
  ASSERT_TRUE(Eventually([&] { return first_ended.load(); }));  // the camera saw its send fail
  EXPECT_GE(sent_before_drop.load(), 2u << 20) << "dropped before 2 MiB";
  EXPECT_EQ(clock.Elapsed(), 0ms);
  EXPECT_EQ(frames.Count(), 0u);
}

// The bound at its edge, counted as the relay receives the bytes (since the
// connection began or the last image ended, the answer's head included): the
// camera sends the head, an image start and filler, waits until the relay has
// taken all of it, then the image end. Having received exactly 2 MiB without
// an image the relay takes nothing more and drops the camera; one byte less,
// the end is taken and the image is handed over.
TEST(CameraInput, ImageEndIsRefusedOnceExactlyTwoMebibytesAreHeld) {
  constexpr size_t kCap = 2 * 1024 * 1024;  // literal: the code under test may not set it
  for (const size_t held : {kCap, kCap - 1}) {
    SCOPED_TRACE(held);
    const bool dropped = held == kCap;
    TCameraCounters counters;
    std::atomic<int> connection{0};
    const std::string head = MultipartHead() + "--frame\r\n\r\n";
    FakeCamera camera([&](int fd, FakeCamera& c) {
      if (connection++ > 0) return c.Stall(fd);
      // The head first, so that the relay has dropped it before the image comes.
      // The image is a start and a scan whose data is the filler.
      const std::string start =
          "\xFF\xD8" + testing::Segment(0xDA, std::string("\1\1\0\0\x3F\0", 6));
      FakeCamera::SendAll(fd, head + start);
      Eventually([&] { return counters.bytes_received.Get() == head.size() + start.size(); });
      FakeCamera::SendAll(fd, std::string(held - head.size() - start.size(), '\x01'));
      Eventually([&] { return counters.bytes_received.Get() == held; });
      FakeCamera::SendAll(fd, "\xFF\xD9");
      c.Stall(fd);
    });
    Frames frames;
    std::unique_ptr<TCameraInput> input;  // before the clock: ends after the clock lets go of it
    VirtualClock clock;  // stands still: the receive wait never ends a connection here
    input = PullCamera(frames.Sink(), "127.0.0.1", camera.Port(), "/v", "", "", 20s, &counters);
    ASSERT_TRUE(Eventually(
        [&] { return frames.Count() > 0 || counters.Failures(TCameraFailure::kBadAnswer) > 0; }));
    EXPECT_EQ(counters.Failures(TCameraFailure::kBadAnswer), dropped ? 1u : 0u);
    if (dropped) {
      EXPECT_TRUE(camera.WaitConnections(2)) << "asked again at once";
      EXPECT_EQ(frames.Count(), 0u);
    } else {
      ASSERT_EQ(frames.Count(), 1u);
      EXPECT_EQ(frames.Copy()[0].size(), kCap - 1 - head.size() + 2);
      EXPECT_EQ(camera.Connections(), 1);
    }
  }
}

TEST(CameraInput, StreamResumesAfterTheCameraRestarts) {
  auto streaming = [](std::string tag) {
    return [tag](int fd, FakeCamera& c) {
      FakeCamera::SendAll(fd, MultipartHead() + MultipartPart(TinyJpeg(tag)));
      c.Stall(fd);
    };
  };
  auto first = std::make_unique<FakeCamera>(streaming("before"));
  const int port = first->Port();
  Frames frames;
  auto input = Pull(frames, port, 300ms);
  ASSERT_TRUE(Eventually([&] { return frames.Count() >= 1; }));
  first.reset();  // the camera goes down mid-stream
  FakeCamera second(streaming("after"), port);
  ASSERT_TRUE(Eventually([&] { return frames.Count() >= 2; }));
  EXPECT_EQ(frames.Copy()[1], TinyJpeg("after"));
}

TEST(CameraInput, ImageCutOffByAClosedConnectionIsNeverSplicedOntoTheNext) {
  std::atomic<int> connection{0};
  FakeCamera camera([&](int fd, FakeCamera& c) {
    if (connection++ == 0) {
      FakeCamera::SendAll(fd, MultipartHead() + "--frame\r\n\r\n\xFF\xD8half of an image");
      return;  // closes mid-frame
    }
    FakeCamera::SendAll(fd, "rest\xFF\xD9" + MultipartHead() + MultipartPart(TinyJpeg("whole")));
    c.Stall(fd);
  });
  Frames frames;
  auto input = Pull(frames, camera.Port(), 300ms);
  ASSERT_TRUE(Eventually([&] { return frames.Count() >= 1; }));
  EXPECT_EQ(frames.Copy()[0], TinyJpeg("whole"));
}

// Each way a connection can fail is counted under its own kind, and nothing else is.
TEST(CameraInput, CountsConnectionsBytesAndFailuresByKind) {
  const std::string answer = MultipartHead() + MultipartPart(TinyJpeg("one"));
  struct Case {
    const char* name;
    FakeCamera::Behaviour behaviour;  // null: nothing listens
    TCameraFailure kind;
  } cases[] = {
      {"refused", nullptr, TCameraFailure::kConnect},
      {"one image, then closed", [&](int fd, FakeCamera&) { FakeCamera::SendAll(fd, answer); },
       TCameraFailure::kClosed},
      {"one image, then reset",
       [&](int fd, FakeCamera&) {
         FakeCamera::SendAll(fd, answer);
         const linger reset{1, 0};  // the close sends a reset instead of the end of stream
         setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
       },
       TCameraFailure::kClosed},
      {"error page, then closed",
       [](int fd, FakeCamera&) {
         FakeCamera::SendAll(fd, "HTTP/1.1 200 OK\r\n\r\n<html>no</html>");
       },
       TCameraFailure::kBadAnswer},
      {"random bytes with markers, then closed",
       [](int fd, FakeCamera&) {
         FakeCamera::SendAll(fd, "\x01\xFF\xD8\x13\x37 not a picture \xFF\xD9\x02");
       },
       TCameraFailure::kBadAnswer},
      {"credentials refused",
       [](int fd, FakeCamera&) { FakeCamera::SendAll(fd, "HTTP/1.1 401 Unauthorized\r\n\r\nno"); },
       TCameraFailure::kUnauthorized},
      {"forbidden",
       [](int fd, FakeCamera&) { FakeCamera::SendAll(fd, "HTTP/1.1 403 Forbidden\r\n\r\n"); },
       TCameraFailure::kForbidden},
      {"wrong path",
       [](int fd, FakeCamera&) { FakeCamera::SendAll(fd, "HTTP/1.0 404 Not Found\r\n\r\n"); },
       TCameraFailure::kNotFound},
      {"server error",
       [](int fd, FakeCamera&) {
         FakeCamera::SendAll(fd, "HTTP/1.1 503 Service Unavailable\r\n\r\n");
       },
       TCameraFailure::kServerError},
      {"redirect elsewhere than http",
       [](int fd, FakeCamera&) {
         FakeCamera::SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: https://x/\r\n\r\n");
       },
       TCameraFailure::kHttpStatus},
      {"silent", [](int fd, FakeCamera& c) { c.Stall(fd); }, TCameraFailure::kTimeout},
      {"no image end within 2 MiB",
       [](int fd, FakeCamera& c) {
         FakeCamera::SendAll(fd, MultipartHead() + "\xFF\xD8" + std::string(3 << 20, '\x01'));
         c.Stall(fd);
       },
       TCameraFailure::kBadAnswer},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    int port;
    std::unique_ptr<FakeCamera> camera;
    if (k.behaviour) {
      camera = std::make_unique<FakeCamera>(k.behaviour);
      port = camera->Port();
    } else {
      FakeCamera gone(nullptr);
      port = gone.Port();
    }
    TCameraCounters counters;
    Frames frames;
    // Only the silent camera is meant to run into the receive wait; a loaded
    // machine must not make the others do so.
    const auto wait = k.kind == TCameraFailure::kTimeout ? 300ms : 3000ms;
    auto input = PullCamera(frames.Sink(), "127.0.0.1", port, "/v", "", "", wait, &counters);
    ASSERT_TRUE(Eventually([&] { return counters.Failures(k.kind) >= 2; }));
    input.reset();
    for (int other = 0; other < kCameraFailureKinds; ++other) {
      if (other == static_cast<int>(k.kind)) continue;
      EXPECT_EQ(counters.failures[other].Get(), 0u) << other;
    }
    if (!k.behaviour) {
      EXPECT_EQ(counters.connects.Get(), 0u);
      EXPECT_EQ(counters.bytes_received.Get(), 0u);
    } else {  // each connection an attempt of its own
      EXPECT_GE(counters.connects.Get(), 2u);
      EXPECT_EQ(counters.reconnects.Get(), counters.connects.Get() - 1);
      EXPECT_EQ(counters.bytes_received.Get() > 0, k.kind != TCameraFailure::kTimeout);
    }
    if (k.kind == TCameraFailure::kClosed) {
      EXPECT_GE(counters.bytes_received.Get(), 2 * answer.size());
    }
  }
}

}  // namespace
}  // namespace lumotra

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeCamera;
using testing::Frames;
using testing::MultipartHead;
using testing::MultipartPart;
using testing::TinyJpeg;

// A camera whose name takes long to resolve holds up neither another
// camera's name nor its frames: while the slow name is still being resolved,
// the other camera, also known by name, streams.
TEST(CameraInputPool, ASlowNameHoldsUpNoOtherCamera) {
  FakeCamera camera([](int fd, FakeCamera& c) {
    if (!FakeCamera::SendAll(fd, MultipartHead())) return;
    for (int i = 0; !c.Closing(); ++i) {
      if (!FakeCamera::SendAll(fd, MultipartPart(TinyJpeg("f" + std::to_string(i))))) return;
      std::this_thread::sleep_for(5ms);
    }
  });
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> slow_answered{false};
  TCameraInputPool pool(1, [&](const std::string& host, int port) {
    if (host == "slow.camera.test") {
      released.wait();  // the name server takes its time
      slow_answered = true;
    }
    return ResolveHost("127.0.0.1", port);
  });
  Frames slow_frames, fast_frames;
  TCameraInput slow(pool, nullptr, &slow_frames, 1,
                    TCameraSource{"slow.camera.test", camera.Port(), "/v", "", "", 2s, ""});
  TCameraInput fast(pool, nullptr, &fast_frames, 2,
                    TCameraSource{"fast.camera.test", camera.Port(), "/v", "", "", 2s, ""});
  EXPECT_TRUE(Eventually([&] { return fast_frames.Count() >= 20; }));
  EXPECT_FALSE(slow_answered);
  EXPECT_EQ(slow_frames.Count(), 0u);
  release.set_value();
  EXPECT_TRUE(Eventually([&] { return slow_frames.Count() >= 1; }));
}

}  // namespace
}  // namespace lumotra
