/*
 * Drives the camera object from outside: its settings, the command URLs built from them, and
 * starting and stopping against scripted cameras. Frames go from an input thread straight to a
 * recording sink, while PTZ commands go out as HTTP requests to a second fake camera that records
 * them. A test sets the address first, then starts the camera, polls until the expected state
 * comes, and stops it. The loop and the sink are declared before the camera object and so outlive
 * it.
 */
#include "camera/ip_camera.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/camera_pull.h"
#include "camera/fake_camera.h"
#include "support/resources.h"
#include "support/wait.h"

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeCamera;
using testing::MultipartHead;
using testing::MultipartPart;
using testing::TestInputPool;
using testing::TinyJpeg;

// What the cameras under test publish: each frame with its channel and the
// thread that published it.
struct Published : TFrameSink {
  // One lock covers the three lists, which grow together, so index i means the same frame in each.
  std::mutex mu;
  std::vector<std::string> frames;
  std::vector<int> channels;
  std::vector<std::thread::id> threads;
  void Publish(int channel, const char* data, int size) override {
    std::lock_guard lock(mu);
    frames.emplace_back(data, size);
    channels.push_back(channel);
    threads.push_back(std::this_thread::get_id());
  }
  size_t Count() {
    std::lock_guard lock(mu);
    return frames.size();
  }
};

// A camera that streams numbered frames, one every `period` (the camera's
// own pace, not a wait of the test), until the connection ends.
FakeCamera::Behaviour Streaming(std::chrono::milliseconds period) {
  // Ends when a send fails because the peer is gone, or when the camera closes. It has to end,
  // since the camera's destructor joins the thread this runs on.
  return [period](int fd, FakeCamera& c) {
    if (!FakeCamera::SendAll(fd, MultipartHead())) return;
    for (int i = 0; !c.Closing(); ++i) {
      if (!FakeCamera::SendAll(fd, MultipartPart(TinyJpeg("f" + std::to_string(i))))) return;
      std::this_thread::sleep_for(period);
    }
  };
}

TEST(IPCamera, SettersRefuseInvalidValuesAndKeepTheOldOne) {
  OwnerLoop loop;
  TIPCamera cam(loop, TestInputPool(), nullptr);
  // A host or path of nothing but white space is refused, while any other text is kept as given,
  // outer spaces included.
  cam.SetHost("  ");
  EXPECT_EQ(cam.Host(), "192.168.0.90");
  cam.SetHost(" cam.local ");
  EXPECT_EQ(cam.Host(), " cam.local ");
  // 0 and -1 lie below the valid range and 70000 above it; 65535, set further down, is the highest
  // port and is taken.
  for (int bad : {0, -1, 70000}) {
    cam.SetPort(bad);
    cam.SetPTZPort(bad);
  }
  EXPECT_EQ(cam.Port(), 80);
  EXPECT_EQ(cam.PTZPort(), 0);
  cam.SetPort(65535);
  EXPECT_EQ(cam.Port(), 65535);
  cam.SetPath("\t");
  EXPECT_EQ(cam.Path(), "/");
  // Unlike host and path, user name and password may be empty.
  cam.SetUserName("");
  cam.SetPassword("");
  EXPECT_EQ(cam.UserName(), "");
  EXPECT_EQ(cam.Password(), "");
}

TEST(IPCamera, DefaultPasswordIsTheOneGivenAtConstruction) {
  OwnerLoop loop;
  EXPECT_EQ(TIPCamera(loop, TestInputPool(), nullptr).Password(), "");
  EXPECT_EQ(TIPCamera(loop, TestInputPool(), nullptr, "abcd").Password(), "abcd");
}

TEST(IPCamera, CommandURLTable) {
  OwnerLoop loop;
  TIPCamera cam(loop, TestInputPool(), nullptr);
  cam.SetHost("10.0.0.7");
  cam.SetPTZPort(8080);
  cam.SetUserName("u");
  cam.SetPassword("p");
  // kMoveTo mixes upper and lower case and uses one placeholder twice. Some commands, preset 2
  // among them, get no path here, so that the rows below can show what an unset path gives.
  const std::pair<TCamPath, const char*> paths[] = {
      {TCamPath::kMoveLeft, "/left"},
      {TCamPath::kMoveLeftStop, "/leftstop"},
      {TCamPath::kMoveRight, "/right"},
      {TCamPath::kMoveRightStop, "/rightstop"},
      {TCamPath::kMoveUp, "/up"},
      {TCamPath::kMoveUpStop, "/upstop"},
      {TCamPath::kMoveDown, "/down"},
      {TCamPath::kMoveDownStop, "/downstop"},
      {TCamPath::kZoomTele, "/tele"},
      {TCamPath::kZoomTeleStop, "/telestop"},
      {TCamPath::kZoomWide, "/wide"},
      {TCamPath::kZoomWideStop, "/widestop"},
      {TCamPath::kMoveTo, "/to?x={x}&y={Y}&again={X}"},
      {TCamPath::kGotoPreset1, "/p1"},
      {TCamPath::kGotoPreset5, "/p5"},
      {TCamPath::kGotoPreset8, "/p8"},
  };
  for (auto [which, path] : paths) cam.SetCommandPath(which, path);

  struct Row {
    int code, arg1, arg2;
    const char* tail;
  };
  // Code 13 fills in both arguments whatever the placeholder's case: -3 and 40 give
  // /to?x=-3&y=40&again=-3. Code 14 takes arg1 as the preset; 9, -1 and 0 are out of range and
  // fall back to preset 1, while preset 2 is in range but unset and gives "/", as code 12 does.
  // Codes 15 and 255 are no commands and leave the URL without even a slash.
  const Row rows[] = {
      {0, 0, 0, "/left"},  {1, 0, 0, "/leftstop"},
      {2, 0, 0, "/right"}, {3, 0, 0, "/rightstop"},
      {4, 0, 0, "/up"},    {5, 0, 0, "/upstop"},
      {6, 0, 0, "/down"},  {7, 0, 0, "/downstop"},
      {8, 0, 0, "/tele"},  {9, 0, 0, "/telestop"},
      {10, 0, 0, "/wide"}, {11, 0, 0, "/widestop"},
      {12, 0, 0, "/"},     {13, -3, 40, "/to?x=-3&y=40&again=-3"},
      {14, 5, 0, "/p5"},   {14, 8, 0, "/p8"},
      {14, 2, 0, "/"},     {14, 1, 0, "/p1"},
      {14, 9, 0, "/p1"},   {14, -1, 0, "/p1"},
      {14, 0, 0, "/p1"},   {15, 1, 2, ""},
      {255, 1, 2, ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(cam.CommandURL(static_cast<uint8_t>(r.code), r.arg1, r.arg2),
              std::string("http://u:p@10.0.0.7:8080") + r.tail)
        << "code " << r.code << " arg1 " << r.arg1;
}

// Frames go from the input thread straight into the camera's channel; the
// owner thread, serving nothing meanwhile, is not on their way.
TEST(IPCamera, FramesArriveInTheChannelFromTheInputThreadAndStartTwiceMakesNoSecondStream) {
  OwnerLoop loop;
  FakeCamera camera(Streaming(5ms));
  Published published;
  TIPCamera cam(loop, TestInputPool(), &published);
  cam.SetHost("127.0.0.1");
  cam.SetPort(camera.Port());
  cam.SetPath("/video.mjpg");
  cam.SetChannel(12);
  cam.SetReceiveWait(500ms);
  cam.Start();
  cam.Start();
  EXPECT_TRUE(cam.Started());
  ASSERT_TRUE(Eventually([&] { return published.Count() >= 5; }));
  {
    // The lock is given back before Stop is called: Stop waits for a running Publish, which would
    // itself be waiting for this lock.
    std::lock_guard lock(published.mu);
    EXPECT_EQ(published.frames[0], TinyJpeg("f0"));
    // Compares with a list of the same length filled with 12, so a single frame on another channel
    // fails.
    EXPECT_EQ(published.channels, std::vector<int>(published.channels.size(), 12));
    EXPECT_EQ(
        std::count(published.threads.begin(), published.threads.end(), std::this_thread::get_id()),
        0);
  }
  EXPECT_EQ(camera.Connections(), 1);
  const std::vector<pid_t> input = testing::ThreadsNamed("lumotra-camera");
  // Asserted, not just expected, because input[0] is read next. On Linux sched_getscheduler takes
  // a thread id, so it reports on this one thread and not on the whole process.
  ASSERT_EQ(input.size(), 1u);
  EXPECT_EQ(sched_getscheduler(input[0]), SCHED_BATCH);
  cam.Stop();
  EXPECT_FALSE(cam.Started());
  cam.Stop();  // stopping a stopped camera does nothing
}

// A frame being published while the camera stops: Stop returns only after that
// publish is over, and nothing is published afterwards, though the camera
// goes on sending.
TEST(IPCamera, NothingIsPublishedAfterStopReturns) {
  OwnerLoop loop;
  FakeCamera camera(Streaming(1ms));
  struct Gated : Published {
    std::atomic<bool> in_publish{false};
    std::atomic<bool> open{false};
    void Publish(int channel, const char* data, int size) override {
      // Tells the test that the input thread is inside Publish, then holds it there until the gate
      // opens.
      in_publish = true;
      while (!open) std::this_thread::sleep_for(1ms);
      Published::Publish(channel, data, size);
    }
  } gated;
  TIPCamera cam(loop, TestInputPool(), &gated);
  cam.SetHost("127.0.0.1");
  cam.SetPort(camera.Port());
  cam.SetReceiveWait(500ms);
  cam.Start();
  ASSERT_TRUE(Eventually([&] { return gated.in_publish.load(); }));
  std::atomic<bool> stop_returned{false};
  // Stop blocks the test thread, so another one has to open the gate. A Stop that did not wait
  // would have set stop_returned long before the 200 ms are over.
  std::thread opener([&] {
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(stop_returned) << "Stop returned while a publish was under way";
    gated.open = true;
  });
  cam.Stop();
  stop_returned = true;
  opener.join();
  const size_t after_stop = gated.Count();
  // Exactly the frame held at the gate gets through, although the camera went on sending while the
  // gate was shut.
  EXPECT_EQ(after_stop, 1u);
  const size_t connections = camera.Connections();
  std::this_thread::sleep_for(100ms);  // a hundred frame periods of the camera
  EXPECT_EQ(gated.Count(), after_stop);
  // The same number of connections shows that the stopped camera does not reconnect in the
  // background either.
  EXPECT_EQ(camera.Connections(), connections);
}

TEST(IPCamera, PTZCommandsGoOutInOrderAndAreDroppedWhenStopped) {
  OwnerLoop loop;
  FakeCamera video([](int fd, FakeCamera& c) { c.Stall(fd); });
  // With a null behaviour the camera records each request and closes the connection without an
  // answer.
  FakeCamera ptz(nullptr);
  TIPCamera cam(loop, TestInputPool(), nullptr);
  cam.SetHost("127.0.0.1");
  cam.SetPort(video.Port());
  cam.SetPTZPort(ptz.Port());
  cam.SetReceiveWait(300ms);
  cam.SetCommandPath(TCamPath::kMoveLeft, "/left");
  cam.SetCommandPath(TCamPath::kMoveLeftStop, "/leftstop");
  cam.SetCommandPath(TCamPath::kGotoPreset3, "/preset?n=3");
  cam.SetCommandPath(TCamPath::kHome, "/end");

  cam.PTZCommand(kPTZLeft, 0, 0);  // not started: dropped
  cam.Start();
  cam.PTZCommand(kPTZLeft, 0, 0);
  cam.PTZCommand(kPTZGotoPreset, 3, 0);
  cam.PTZCommand(kPTZLeftStop, 0, 0);
  // All three must have arrived before Stop, so the result does not depend on what stopping does
  // with commands still on their way.
  ASSERT_TRUE(Eventually([&] { return ptz.Requests().size() >= 3; }));
  cam.Stop();
  cam.PTZCommand(kPTZLeft, 0, 0);  // stopped again: dropped
  cam.Start();
  cam.PTZCommand(kPTZHome, 0, 0);  // goes out last: what came before it is all there is
  auto line = [](const std::string& r) { return r.substr(0, r.find("\r\n")); };
  ASSERT_TRUE(Eventually([&] {
    auto r = ptz.Requests();
    return !r.empty() && line(r.back()) == "GET /end? HTTP/1.1";
  }));
  // Each request is recorded by its own connection's thread, so an earlier one could still be
  // unread when "/end" is already listed. After this wait the list is complete and a wrongly sent
  // command would show.
  ASSERT_TRUE(ptz.WaitAllRecorded());
  cam.Stop();
  std::vector<std::string> lines;
  for (const auto& r : ptz.Requests()) lines.push_back(line(r));
  // A path without a query gets a "?" at its end, "/left" becoming "/left?", while "/preset?n=3"
  // stays as it is. Neither of the two dropped "/left" commands may appear.
  EXPECT_EQ(lines, (std::vector<std::string>{"GET /left? HTTP/1.1", "GET /preset?n=3 HTTP/1.1",
                                             "GET /leftstop? HTTP/1.1", "GET /end? HTTP/1.1"}));
}

// A hundred starts and stops, against a camera that refuses, one that never
// answers and one that streams, leave no thread and no descriptor behind.
TEST(IPCamera, HundredStartStopCyclesLeaveNothingBehind) {
  OwnerLoop loop;
  int refused;
  {
    FakeCamera gone(nullptr);
    refused = gone.Port();
  }  // nothing listens there now
  testing::BlackHole hole;
  FakeCamera streaming(Streaming(5ms));
  FakeCamera ptz(nullptr);
  // cycle % 3 picks the port: cycle 0 is refused, cycle 1 hangs in connecting, cycle 2 streams,
  // and so on, which makes 34, 33 and 33 cycles.
  const int ports[] = {refused, hole.Port(), streaming.Port()};
  TestInputPool();  // the input threads are there before the count
  // Counted once the fake cameras and the pool exist and before the first camera object, so any
  // difference at the end comes from the cycles.
  const int threads_before = testing::CountThreads();
  const int fds_before = testing::CountOpenFds();
  Published published;
  for (int cycle = 0; cycle < 100; ++cycle) {
    TIPCamera cam(loop, TestInputPool(), &published);
    cam.SetHost("127.0.0.1");
    cam.SetPort(ports[cycle % 3]);
    cam.SetPTZPort(ptz.Port());
    cam.Start();
    cam.PTZCommand(kPTZLeft, 0, 0);  // its sender's thread comes and goes too
    if (cycle % 3 == 2) {            // the streaming camera: stopped once its stream runs
      // The sink is shared by all cycles and keeps their frames, so only growth beyond this count
      // shows that the present stream runs.
      const size_t before = published.Count();
      ASSERT_TRUE(Eventually([&] { return published.Count() > before; })) << "cycle " << cycle;
    }
    cam.Stop();
  }
  // Polled because the fake cameras' threads close their side of a connection a little after the
  // last Stop, so the counts may take a moment to come back.
  EXPECT_TRUE(Eventually([&] {
    return testing::CountThreads() == threads_before && testing::CountOpenFds() == fds_before;
  })) << testing::CountThreads()
      << " threads (" << threads_before << " before), " << testing::CountOpenFds()
      << " descriptors (" << fds_before << " before)";
}

}  // namespace
}  // namespace lumotra
