#include "camera/ip_camera.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <thread>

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
using testing::TinyJpeg;

// A camera that streams numbered frames, one every `period` (the camera's
// own pace, not a wait of the test), until the connection ends.
FakeCamera::Behaviour Streaming(std::chrono::milliseconds period) {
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
  TIPCamera cam(loop);
  cam.SetHost("  ");
  EXPECT_EQ(cam.Host(), "192.168.0.90");
  cam.SetHost(" cam.local ");
  EXPECT_EQ(cam.Host(), " cam.local ");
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
  cam.SetUserName("");
  cam.SetPassword("");
  EXPECT_EQ(cam.UserName(), "");
  EXPECT_EQ(cam.Password(), "");
}

TEST(IPCamera, DefaultPasswordIsTheOneGivenAtConstruction) {
  OwnerLoop loop;
  EXPECT_EQ(TIPCamera(loop).Password(), "");
  EXPECT_EQ(TIPCamera(loop, "abcd").Password(), "abcd");
}

TEST(IPCamera, CommandURLTable) {
  OwnerLoop loop;
  TIPCamera cam(loop);
  cam.SetHost("10.0.0.7");
  cam.SetPTZPort(8080);
  cam.SetUserName("u");
  cam.SetPassword("p");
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

TEST(IPCamera, FramesArriveOnTheOwnerThreadAndStartTwiceMakesNoSecondStream) {
  OwnerLoop loop;
  FakeCamera camera(Streaming(5ms));
  TIPCamera cam(loop);
  cam.SetHost("127.0.0.1");
  cam.SetPort(camera.Port());
  cam.SetPath("/video.mjpg");
  cam.SetReceiveWait(500ms);
  std::vector<std::string> frames;
  bool on_owner = true;
  cam.OnFrame = [&](TIPCamera* sender, const char* data, int size) {
    on_owner = on_owner && loop.IsOwnerThread() && sender == &cam;
    frames.emplace_back(data, size);
  };
  cam.Start();
  cam.Start();
  EXPECT_TRUE(cam.Started());
  const auto until = std::chrono::steady_clock::now() + 5s;
  loop.ServeUntil([&] { return frames.size() >= 5 || std::chrono::steady_clock::now() > until; });
  ASSERT_GE(frames.size(), 5u);
  EXPECT_EQ(frames[0], TinyJpeg("f0"));
  EXPECT_TRUE(on_owner);
  EXPECT_EQ(camera.Connections(), 1);
  const std::vector<pid_t> input = testing::ThreadsNamed("lumotra-camera");
  ASSERT_EQ(input.size(), 1u);
  EXPECT_EQ(sched_getscheduler(input[0]), SCHED_BATCH);
  cam.Stop();
  EXPECT_FALSE(cam.Started());
  cam.Stop();  // stopping a stopped camera does nothing
}

TEST(IPCamera, StopFinishesWhileTheInputThreadIsBlockedInItsHandOff) {
  OwnerLoop loop;
  FakeCamera camera(Streaming(1ms));
  TIPCamera cam(loop);
  cam.SetHost("127.0.0.1");
  cam.SetPort(camera.Port());
  cam.SetReceiveWait(500ms);
  int frames = 0;
  cam.OnFrame = [&](TIPCamera*, const char*, int) { ++frames; };
  cam.Start();
  ASSERT_TRUE(camera.WaitConnections(1));
  // The owner serves nothing: the input thread's frame waits in its hand-off.
  ASSERT_TRUE(Eventually([&] { return loop.QueuedWork() == 1; }));
  EXPECT_EQ(frames, 0);
  cam.Stop();  // returns only if the wait serves that hand-off
  EXPECT_GE(frames, 1);
}

TEST(IPCamera, PTZCommandsGoOutInOrderAndAreDroppedWhenStopped) {
  OwnerLoop loop;
  FakeCamera video([](int fd, FakeCamera& c) { c.Stall(fd); });
  FakeCamera ptz(nullptr);
  TIPCamera cam(loop);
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
  ASSERT_TRUE(ptz.WaitAllRecorded());
  cam.Stop();
  std::vector<std::string> lines;
  for (const auto& r : ptz.Requests()) lines.push_back(line(r));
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
  const int ports[] = {refused, hole.Port(), streaming.Port()};
  const int threads_before = testing::CountThreads();
  const int fds_before = testing::CountOpenFds();
  int frames = 0;
  for (int cycle = 0; cycle < 100; ++cycle) {
    TIPCamera cam(loop);
    cam.SetHost("127.0.0.1");
    cam.SetPort(ports[cycle % 3]);
    cam.SetPTZPort(ptz.Port());
    cam.OnFrame = [&](TIPCamera*, const char*, int) { ++frames; };
    cam.Start();
    if (cycle % 3 == 2) {  // the streaming camera: stopped once its stream runs
      const int before = frames;
      const auto until = std::chrono::steady_clock::now() + 15s;
      loop.ServeUntil([&] { return frames > before || std::chrono::steady_clock::now() > until; });
      ASSERT_GT(frames, before) << "cycle " << cycle;
    }
    cam.Stop();
  }
  EXPECT_TRUE(Eventually([&] {
    return testing::CountThreads() == threads_before && testing::CountOpenFds() == fds_before;
  })) << testing::CountThreads()
      << " threads (" << threads_before << " before), " << testing::CountOpenFds()
      << " descriptors (" << fds_before << " before)";
}

}  // namespace
}  // namespace lumotra
