/*
 * Runs the HTTP input thread against scripted cameras on loopback and judges it by the request it
 * sends, the frames it hands over, the times of its reconnects and its counters. Building the
 * input starts its work; its callback copies frames into a locked list, and the test polls that
 * list, the camera's records or the counters until the expected state comes or a limit passes.
 * Destroying the input ends its thread and waits for it, so the frame list is declared before the
 * input and outlives it.
 */
#include "camera/input_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "camera/fake_camera.h"

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeCamera;
using testing::MultipartHead;
using testing::MultipartPart;
using testing::TinyJpeg;

// Collects the frames an input thread hands over (no owner loop needed here).
struct Frames {
  std::mutex mu;
  std::vector<std::string> list;
  // The callback holds `this` and runs on the input thread, so this object must stay in place
  // until the input is destroyed. The lock is needed because the test reads the list meanwhile.
  THTTPInputThread::FrameSink Sink() {
    return [this](const char* data, int size) {
      std::lock_guard lock(mu);
      list.emplace_back(data, size);
    };
  }
  size_t Count() {
    std::lock_guard lock(mu);
    return list.size();
  }
  std::vector<std::string> Copy() {
    std::lock_guard lock(mu);
    return list;
  }
};

// `wait` is how long the thread puts up with a silent camera before it drops the connection. Tests
// that need a reconnect pass a short one; with the 20 s default, a quick end cannot come from that
// wait running out.
std::unique_ptr<THTTPInputThread> Pull(Frames& frames, int port, std::chrono::milliseconds wait = 20s,
                                       std::string user = "", std::string password = "",
                                       std::string host = "127.0.0.1") {
  return std::make_unique<THTTPInputThread>(nullptr, frames.Sink(), host, port, "/video.mjpg?res=2",
                                            user, password, wait);
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

TEST(InputThread, RequestBytesAreExactlyTheListedLines) {
  FakeCamera camera([](int fd, FakeCamera& c) { c.Stall(fd); });
  Frames frames;
  // The Basic header carries user and password joined by a colon, in Base64, and is expected even
  // when both are empty.
  for (auto [user, password, encoded] : {std::tuple{"", "", "Og=="},
                                         std::tuple{"root", "mjpg", "cm9vdDptanBn"}}) {
    // One camera serves both rounds, so only a growing count shows that a request of this round
    // has come. A reconnect after the 300 ms wait sends the same bytes, so the last entry is right
    // in either case.
    const size_t before = camera.Requests().size();
    auto input = Pull(frames, camera.Port(), 300ms, user, password);
    ASSERT_TRUE(Eventually([&] { return camera.Requests().size() > before; }));
    EXPECT_EQ(camera.Requests().back(),
              "GET /video.mjpg?res=2 HTTP/1.1\r\n"
              "Host: 127.0.0.1:" + std::to_string(camera.Port()) + "\r\n"
              "User-Agent: Mozilla/5.0\r\n"
              "Accept: */*\r\n"
              "Keep-Alive: 300\r\n"
              "Connection: keep-alive\r\n"
              "Authorization: Basic " + encoded + "\r\n"
              "\r\n");
  }
}

TEST(InputThread, HandsOverImagesOfAMultipartAnswerInOrderEndingWithTheNewest) {
  FakeCamera camera([](int fd, FakeCamera& c) {
    // Written in pieces that cut through boundaries and markers.
    std::string all = MultipartHead();
    for (int i = 0; i < 20; ++i) all += MultipartPart(TinyJpeg("frame" + std::to_string(i)));
    for (size_t at = 0; at < all.size(); at += 7) {
      FakeCamera::SendAll(fd, all.substr(at, 7));
      // Pauses at offsets 0, 70, 140 and so on, after every tenth piece, so the reader gets to see
      // the stream half delivered.
      if (at % 70 == 0) std::this_thread::sleep_for(1ms);
    }
    c.Stall(fd);
  });
  Frames frames;
  auto input = Pull(frames, camera.Port(), 300ms);
  // Waits for the last image and not for a number of images, since older ones may be left out. The
  // empty check has to come first because back() needs an element.
  ASSERT_TRUE(Eventually([&] { auto got = frames.Copy(); return !got.empty() && got.back() == TinyJpeg("frame19"); }));
  // Images that arrived together were cut down to the newest; each one handed
  // over is whole, and none comes twice or out of order.
  int last = -1;
  for (const std::string& frame : frames.Copy()) {
    // i stays -1 for a frame that matches none of the 20, and -1 is never greater than `last`, so
    // a broken image fails the same check as a repeated or late one.
    int i = -1;
    for (int k = 0; k < 20; ++k)
      if (frame == TinyJpeg("frame" + std::to_string(k))) i = k;
    EXPECT_GT(i, last) << "not a whole image, or out of order";
    last = i;
  }
  // The camera is silent after its last image, so this holds only within the 300 ms wait; after
  // that the thread would drop the connection and open a second one.
  EXPECT_EQ(camera.Connections(), 1);
}

// A camera flooding tiny images can never queue work for the owner thread
// faster than it is done: of the images already received only the newest goes.
TEST(InputThread, SeveralCompleteImagesAtOnceHandOverOnlyTheNewest) {
  FakeCamera camera([](int fd, FakeCamera& c) {
    std::string burst = MultipartHead();
    for (int i = 0; i < 200; ++i) burst += MultipartPart(TinyJpeg("burst" + std::to_string(i)));
    FakeCamera::SendAll(fd, burst);
    c.Stall(fd);
  });
  Frames frames;
  auto input = Pull(frames, camera.Port(), 300ms);
  ASSERT_TRUE(Eventually([&] { return frames.Count() >= 1 && frames.Copy().back() == TinyJpeg("burst199"); }));
  // Gives surplus images time to show up, yet stays below the 300 ms wait, after which a reconnect
  // would bring the whole burst again.
  std::this_thread::sleep_for(100ms);
  // The burst may reach the thread in several reads, each with its own newest image, so a few
  // frames are allowed and not just one.
  EXPECT_LE(frames.Count(), 10u) << "older images of the burst were handed over too";
  RecordProperty("frames_handed_over_of_200", std::to_string(frames.Count()));
}

TEST(InputThread, RetriesARefusedConnectionAfterAPause) {
  // A camera is built and destroyed at once just to learn a port number that is free again.
  int port;
  { FakeCamera gone(nullptr); port = gone.Port(); }  // nothing listens there now
  Frames frames;
  auto input = Pull(frames, port, 300ms);
  // With pauses of at most 500 ms, at least two attempts have been refused by now, so the delay
  // measured below is that of a thread already in its retry loop.
  std::this_thread::sleep_for(1200ms);
  const auto opened = std::chrono::steady_clock::now();
  FakeCamera camera([](int fd, FakeCamera& c) {
    FakeCamera::SendAll(fd, MultipartHead() + MultipartPart(TinyJpeg("up")));
    c.Stall(fd);
  }, port);
  ASSERT_TRUE(Eventually([&] { return frames.Count() >= 1; }));
  const double delay = Seconds(camera.ConnectTimes().front() - opened);
  EXPECT_LT(delay, 1.5);  // the next attempt after at most one pause (500 ms)
  RecordProperty("first_connect_after_camera_up_s", std::to_string(delay));
}

// A camera that closes at once (a wrong password, a broken stream) is asked
// again at once the first time, then with a growing pause, so the relay
// never floods a misconfigured camera.
TEST(InputThread, CameraThatKeepsClosingAtOnceIsRetriedAtOnceThenLessOften) {
  // The behaviour returns at once, so the camera closes each connection as soon as it has read the
  // request.
  FakeCamera camera([](int, FakeCamera&) {});
  Frames frames;
  auto input = Pull(frames, camera.Port(), 300ms);
  ASSERT_TRUE(camera.WaitConnections(2, 2s));
  std::this_thread::sleep_for(3s);
  // Ends the thread first, so that it makes no further attempts while the times are read.
  input.reset();
  const auto times = camera.ConnectTimes();
  // With four times the last gap is a later one than times[2] - times[1]; with three, the growth
  // check below would compare that gap with itself. The gap before it is the immediate retry and
  // says nothing about the pauses.
  ASSERT_GE(times.size(), 4u);
  EXPECT_LT(Seconds(times[1] - times[0]), 0.2) << "the first retry comes at once";
  EXPECT_LE(times.size(), 10u) << "retried in a tight loop";
  EXPECT_GT(Seconds(times.back() - times[times.size() - 2]), Seconds(times[2] - times[1]))
      << "the pause grows";
  EXPECT_EQ(frames.Count(), 0u);
  RecordProperty("connections_in_3s", std::to_string(times.size()));
}

TEST(InputThread, StalledCameraIsDroppedAfterTheReceiveWaitAndReconnected) {
  FakeCamera camera([](int fd, FakeCamera& c) {
    FakeCamera::SendAll(fd, MultipartHead() + MultipartPart(TinyJpeg("one")));
    c.Stall(fd);
  });
  Frames frames;
  auto input = Pull(frames, camera.Port(), 300ms);
  ASSERT_TRUE(camera.WaitConnections(2, 5s));
  const auto times = camera.ConnectTimes();
  const double gap = Seconds(times[1] - times[0]);
  // The wait runs out 300 ms after the last bytes, which come just after the connect. The limit is
  // a little lower because the camera may stamp the first accept slightly late, which shortens the
  // gap.
  EXPECT_GE(gap, 0.29);
  EXPECT_LT(gap, 2.0);
  RecordProperty("reconnect_gap_s", std::to_string(gap));
}

TEST(InputThread, MoreThanTwoMebibytesWithoutAnImageEndDropsTheConnection) {
  FakeCamera camera([](int fd, FakeCamera& c) {
    // 3 << 20 is 3 MiB, well over the bound. The result of SendAll is ignored: once the thread
    // drops the connection the send fails, and Stall then finds the peer gone and returns.
    FakeCamera::SendAll(fd, MultipartHead() + "\xFF\xD8" + std::string(3 << 20, '\x01'));
    c.Stall(fd);
  });
  Frames frames;
  auto input = Pull(frames, camera.Port(), 300ms);
  EXPECT_TRUE(camera.WaitConnections(2, 5s));
  EXPECT_EQ(frames.Count(), 0u);
}

TEST(InputThread, StreamResumesAfterTheCameraRestarts) {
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
  // The camera sends its one image on each connection, so it has to be taken down within 300 ms of
  // this frame; a reconnect before that would put a second "before" at index 1.
  ASSERT_TRUE(Eventually([&] { return frames.Count() >= 1; }));
  // The destructor joins the accept thread, which closes the listener, so the same port can be
  // bound again below.
  first.reset();  // the camera goes down mid-stream
  std::this_thread::sleep_for(300ms);
  FakeCamera second(streaming("after"), port);
  ASSERT_TRUE(Eventually([&] { return frames.Count() >= 2; }, 5s));
  EXPECT_EQ(frames.Copy()[1], TinyJpeg("after"));
}

TEST(InputThread, ImageCutOffByAClosedConnectionIsNeverSplicedOntoTheNext) {
  // Atomic because each connection is served on a thread of its own. Only the first one gets the
  // unfinished image.
  std::atomic<int> connection{0};
  FakeCamera camera([&](int fd, FakeCamera& c) {
    if (connection++ == 0) {
      FakeCamera::SendAll(fd, MultipartHead() + "--frame\r\n\r\n\xFF\xD8half of an image");
      return;  // closes mid-frame
    }
    // Leftover bytes come before the answer head here. If the half image survived the reconnect,
    // "rest" and this end marker would complete it, and the spliced image would be frame 0.
    FakeCamera::SendAll(fd, "rest\xFF\xD9" + MultipartHead() + MultipartPart(TinyJpeg("whole")));
    c.Stall(fd);
  });
  Frames frames;
  auto input = Pull(frames, camera.Port(), 300ms);
  ASSERT_TRUE(Eventually([&] { return frames.Count() >= 1; }));
  EXPECT_EQ(frames.Copy()[0], TinyJpeg("whole"));
}

TEST(InputThread, UnresolvableHostKeepsRetryingAndStillEndsPromptly) {
  Frames frames;
  // The .invalid domain is reserved and never resolves, so each attempt fails at the name lookup.
  auto input = Pull(frames, 80, 20s, "", "", "no-such-camera.invalid");
  std::this_thread::sleep_for(700ms);
  // Failed lookups must not end the thread; it keeps trying until it is asked to stop.
  EXPECT_FALSE(input->Finished());
  const auto asked = std::chrono::steady_clock::now();
  // Terminate only asks and WaitFor waits for the end, so the time taken covers both.
  input->Terminate();
  input->WaitFor();
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - asked), 2.0);
  EXPECT_EQ(frames.Count(), 0u);
}

TEST(InputThread, TerminationIsSeenWhileConnecting) {
  testing::BlackHole hole;
  Frames frames;
  auto input = Pull(frames, hole.Port());
  // By now the connect is under way, and it cannot complete because the accept queue is full.
  std::this_thread::sleep_for(200ms);
  const auto asked = std::chrono::steady_clock::now();
  input.reset();
  const double took = Seconds(std::chrono::steady_clock::now() - asked);
  EXPECT_LT(took, 0.5);  // polled every 50 ms
  RecordProperty("terminate_while_connecting_s", std::to_string(took));
}

TEST(InputThread, TerminationIsSeenWhileTheCameraIsSilent) {
  FakeCamera camera([](int fd, FakeCamera& c) { c.Stall(fd); });
  Frames frames;
  auto input = Pull(frames, camera.Port(), 400ms);
  // The camera has accepted, so the request to end meets a thread that is past connecting and gets
  // no bytes.
  ASSERT_TRUE(camera.WaitConnections(1));
  const auto asked = std::chrono::steady_clock::now();
  input.reset();  // terminates and waits: at most one receive wait
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - asked), 1.5);
}

// Each way a connection can fail is counted under its own kind, and nothing else is.
TEST(InputThread, CountsConnectionsBytesAndFailuresByKind) {
  const std::string answer = MultipartHead() + MultipartPart(TinyJpeg("one"));
  struct Case {
    const char* name;
    FakeCamera::Behaviour behaviour;  // null: nothing listens
    TCameraFailure kind;
  } cases[] = {
      {"refused", nullptr, TCameraFailure::kConnect},
      {"one image, then closed", [&](int fd, FakeCamera&) { FakeCamera::SendAll(fd, answer); },
       TCameraFailure::kClosed},
      {"error page, then closed",
       [](int fd, FakeCamera&) { FakeCamera::SendAll(fd, "HTTP/1.1 401 Unauthorized\r\n\r\nno"); },
       TCameraFailure::kBadAnswer},
      {"silent", [](int fd, FakeCamera& c) { c.Stall(fd); }, TCameraFailure::kTimeout},
      {"no image end within 2 MiB",
       [](int fd, FakeCamera& c) {
         // The 3 MiB are sent without a pause, so the bound is passed before a 300 ms silence
         // could make this a kTimeout.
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
    auto input = std::make_unique<THTTPInputThread>(nullptr, frames.Sink(), "127.0.0.1", port, "/v", "", "",
                                                    300ms, &counters);
    // Two failures mean that the thread went round at least twice, which the connect and byte
    // counts below rely on.
    ASSERT_TRUE(Eventually([&] { return counters.Failures(k.kind) >= 2; }));
    // The thread has to be gone before the counters are read, so that they stand still. The check
    // that follows also shows that ending it adds no failure of another kind.
    input.reset();
    for (int other = 0; other < kCameraFailureKinds; ++other)
      if (other != static_cast<int>(k.kind)) EXPECT_EQ(counters.failures[other].Get(), 0u) << other;
    if (!k.behaviour) {
      EXPECT_EQ(counters.connects.Get(), 0u);
      EXPECT_EQ(counters.bytes_received.Get(), 0u);
    } else {
      EXPECT_GE(counters.connects.Get(), 2u);
      // The first connect is not a reconnect: three connects give two reconnects.
      EXPECT_EQ(counters.reconnects.Get(), counters.connects.Get() - 1);
      // Of the cameras that listen, only the silent one sends nothing, so it must count 0 bytes
      // and the others more than 0.
      EXPECT_EQ(counters.bytes_received.Get() > 0, k.kind != TCameraFailure::kTimeout);
    }
    // Each failure of this kind came after a whole answer, so two of them mean at least two
    // answers' worth of bytes.
    if (k.kind == TCameraFailure::kClosed) EXPECT_GE(counters.bytes_received.Get(), 2 * answer.size());
  }
}

}  // namespace
}  // namespace lumotra
