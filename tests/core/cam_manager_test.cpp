#include "core/cam_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "base/thread_check.h"
#include "camera/camera_pull.h"
#include "camera/fake_camera.h"
#include "data/database_setup.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "support/resources.h"
#include "support/virtual_clock.h"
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

// Frames as the channels receive them: counted by channel and by tag (a tiny
// JPEG's payload).
struct Channels : TFrameSink {
  std::mutex mu;
  std::map<int, int> by_channel;
  std::map<std::string, int> by_tag;
  void Publish(int channel, const char* data, int size) override {
    std::lock_guard lock(mu);
    by_channel[channel]++;
    by_tag[std::string(data + 2, size - 4)]++;
  }
  int Tag(const std::string& tag) {
    std::lock_guard lock(mu);
    return by_tag[tag];
  }
  std::map<int, int> ByChannel() {
    std::lock_guard lock(mu);
    return by_channel;
  }
};
using testing::VirtualClock;

// A private home folder with a freshly created database (holding the seeded demo camera).
class CamManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/lumotra-cams-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    setenv("LUMOTRA_HOME", dir, 1);
    setenv("LUMOTRA_ROOT_PASSWORD", "test-root-password", 1);
  }
  void TearDown() override {
    unsetenv("LUMOTRA_HOME");
    unsetenv("LUMOTRA_ROOT_PASSWORD");
    std::filesystem::remove_all(home_);
  }
  void CreateDatabase() { ASSERT_TRUE(EnsureDatabase(nullptr)); }

  static TCamInfo Row(const std::string& host, int port, int ptz_port, int channel) {
    TCamInfo row;
    row.CameraHost = host;
    row.CameraPort = port;
    row.CameraPTZPort = ptz_port;
    row.CameraPath = "/video.mjpg";
    row.CameraUserName = "user";
    row.CameraPassword = "secret";
    row.CameraChannel = channel;
    row.CommandPath(TCamPath::kMoveLeft) = "/left";
    row.CommandPath(TCamPath::kMoveLeftStop) = "/leftstop";
    row.CommandPath(TCamPath::kGotoPreset8) = "/preset8";
    return row;
  }

  OwnerLoop loop_;
  Channels channels_;
  std::string home_;
};

// A camera that streams frames every 10 ms (its own pace, not a wait of the
// test) until the connection ends.
FakeCamera::Behaviour Streaming(std::string tag) {
  return [tag](int fd, FakeCamera& c) {
    if (!FakeCamera::SendAll(fd, MultipartHead())) return;
    for (int i = 0; !c.Closing(); ++i) {
      if (!FakeCamera::SendAll(fd, MultipartPart(TinyJpeg(tag)))) return;
      std::this_thread::sleep_for(10ms);
    }
  };
}

TEST_F(CamManagerTest, LoadCamsConfiguresOneStoppedCameraPerRowAndAppends) {
  CreateDatabase();
  TCamInfo blank = Row("  ", 0, 0, 5);
  blank.CameraPath = "";
  ASSERT_TRUE(AddCamInfo(Row("cam.local", 8080, 8090, 7)));
  ASSERT_TRUE(AddCamInfo(blank));
  TCamManager manager(loop_, TestInputPool(), &channels_);
  manager.LoadCams();
  ASSERT_EQ(manager.Count(), 3);  // the seeded demo camera first, in table order

  const TIPCamera& cam = *manager.Camera(1);
  EXPECT_EQ(cam.Host(), "cam.local");
  EXPECT_EQ(cam.Port(), 8080);
  EXPECT_EQ(cam.PTZPort(), 8090);
  EXPECT_EQ(cam.Path(), "/video.mjpg");
  EXPECT_EQ(cam.UserName(), "user");
  EXPECT_EQ(cam.Password(), "secret");
  EXPECT_EQ(cam.Channel(), 7);
  EXPECT_EQ(cam.CommandPath(TCamPath::kMoveLeftStop), "/leftstop");
  EXPECT_EQ(cam.CommandPath(TCamPath::kGotoPreset8), "/preset8");
  EXPECT_EQ(cam.CommandPath(TCamPath::kHome), "/");
  EXPECT_FALSE(cam.Started());

  const TIPCamera& defaults = *manager.Camera(2);  // refused values keep the defaults
  EXPECT_EQ(defaults.Host(), "192.168.0.90");
  EXPECT_EQ(defaults.Port(), 80);
  EXPECT_EQ(defaults.PTZPort(), 0);
  EXPECT_EQ(defaults.Path(), "/");

  manager.LoadCams();
  EXPECT_EQ(manager.Count(), 6);
  EXPECT_NE(manager.Camera(1), manager.Camera(4));
  manager.ClearCams();
  EXPECT_EQ(manager.Count(), 0);
}

TEST_F(CamManagerTest, WithoutADatabaseThereAreNoCameras) {
  TCamManager manager(loop_, TestInputPool(), &channels_);
  manager.LoadCams();
  EXPECT_EQ(manager.Count(), 0);
  manager.StartChannel(1);
  manager.PTZCommand(1, kPTZLeft, 0, 0);
  manager.StopChannel(1);
}

TEST_F(CamManagerTest, ChannelOperationsReachEveryCameraOfTheChannelOnly) {
  CreateDatabase();
  FakeCamera video_a(Streaming("a")), video_b(Streaming("b")), video_c(Streaming("c"));
  FakeCamera ptz_a(nullptr), ptz_b(nullptr), ptz_c(nullptr);
  ASSERT_TRUE(AddCamInfo(Row("127.0.0.1", video_a.Port(), ptz_a.Port(), 3)));
  ASSERT_TRUE(AddCamInfo(Row("127.0.0.1", video_b.Port(), ptz_b.Port(), 3)));
  ASSERT_TRUE(AddCamInfo(Row("127.0.0.1", video_c.Port(), ptz_c.Port(), 4)));
  TCamManager manager(loop_, TestInputPool(), &channels_);
  manager.LoadCams();
  ASSERT_EQ(manager.Count(), 4);

  manager.StartChannel(3);
  manager.StartChannel(3);  // already started: nothing more
  EXPECT_TRUE(Eventually([&] { return channels_.Tag("a") >= 3 && channels_.Tag("b") >= 3; }));
  EXPECT_EQ(channels_.ByChannel().size(), 1u);
  EXPECT_EQ(channels_.ByChannel().count(3), 1u) << "frames published on another channel";
  EXPECT_EQ(video_a.Connections(), 1);
  EXPECT_EQ(video_c.Connections(), 0);

  manager.PTZCommand(3, kPTZLeftStop, 0, 0);
  manager.PTZCommand(3, kPTZGotoPreset, 8, 0);
  manager.PTZCommand(4, kPTZLeft, 0, 0);  // channel 4 is stopped: dropped
  ASSERT_TRUE(
      Eventually([&] { return ptz_a.Requests().size() == 2 && ptz_b.Requests().size() == 2; }));
  for (FakeCamera* ptz : {&ptz_a, &ptz_b}) {
    EXPECT_EQ(ptz->Requests()[0].substr(0, 23), "GET /leftstop? HTTP/1.1");
    EXPECT_EQ(ptz->Requests()[1].substr(0, 22), "GET /preset8? HTTP/1.1");
  }

  manager.StopChannel(3);
  EXPECT_FALSE(manager.Camera(1)->Started());
  EXPECT_FALSE(manager.Camera(2)->Started());
  manager.PTZCommand(3, kPTZLeft, 0, 0);  // stopped: dropped
  // Started again, the channel's cameras get one more command, which goes out
  // after anything sent before it.
  manager.StartChannel(3);
  manager.PTZCommand(3, kPTZGotoPreset, 8, 0);
  for (FakeCamera* ptz : {&ptz_a, &ptz_b}) {
    ASSERT_TRUE(Eventually([&] {
      auto r = ptz->Requests();
      return r.size() >= 3 && r.back().substr(0, 22) == "GET /preset8? HTTP/1.1";
    }));
    ASSERT_TRUE(ptz->WaitAllRecorded());
    EXPECT_EQ(ptz->Requests().size(), 3u) << "a command to the stopped channel went out";
  }
  manager.StopChannel(3);
  EXPECT_TRUE(ptz_c.Requests().empty());
}

// A started camera on `port` added straight to the manager, publishing as LoadCams's do.
TIPCamera* AddStreamingCamera(OwnerLoop& loop, TCamManager& manager, TFrameSink& sink, int port,
                              int channel, std::chrono::milliseconds receive_wait = 500ms) {
  auto cam = std::make_unique<TIPCamera>(loop, TestInputPool(), &sink);
  cam->SetHost("127.0.0.1");
  cam->SetPort(port);
  cam->SetChannel(channel);
  cam->SetReceiveWait(receive_wait);
  TIPCamera* raw = cam.get();
  manager.AddCam(std::move(cam));
  return raw;
}

// A restart while every camera is mid-stream: once ClearCams has returned,
// no removed camera publishes anything, while the cameras loaded in their
// place (on other channels) do.
TEST_F(CamManagerTest, ClearedCamerasPublishNothingAfterwards) {
  FakeCamera video(Streaming("r"));
  TCamManager manager(loop_, TestInputPool(), &channels_);
  for (int i = 0; i < 8; ++i) AddStreamingCamera(loop_, manager, channels_, video.Port(), 1 + i);
  for (int i = 0; i < 8; ++i) manager.StartChannel(1 + i);
  ASSERT_TRUE(Eventually([&] { return channels_.ByChannel().size() == 8; }));
  manager.ClearCams();
  const std::map<int, int> at_clear = channels_.ByChannel();
  for (int i = 0; i < 2; ++i) AddStreamingCamera(loop_, manager, channels_, video.Port(), 20 + i);
  manager.StartChannel(20);
  manager.StartChannel(21);
  ASSERT_TRUE(Eventually([&] { return channels_.ByChannel()[21] >= 10; }));
  std::map<int, int> now = channels_.ByChannel();
  now.erase(20);
  now.erase(21);
  EXPECT_EQ(now, at_clear) << "a removed camera published after ClearCams";
  manager.ClearCams();
}

// Two hundred cameras on two hundred channels, started and stopped twenty
// times: while they run, they share the pool's one input thread (no thread per
// camera), and afterwards the threads and descriptors are back where they were.
TEST_F(CamManagerTest, TwoHundredCamerasStartedAndStoppedLeaveNothingBehind) {
  constexpr int kCameras = 200;
  FakeCamera video([](int fd, FakeCamera& c) {
    if (!FakeCamera::SendAll(fd, MultipartHead())) return;
    while (!c.Closing() && FakeCamera::SendAll(fd, MultipartPart(TinyJpeg("m"))))
      std::this_thread::sleep_for(50ms);
  });
  TestInputPool();
  const int threads_before = testing::CountThreads();
  const int fds_before = testing::CountOpenFds();
  {
    TCamManager manager(loop_, TestInputPool(), &channels_);
    for (int i = 1; i <= kCameras; ++i)
      AddStreamingCamera(loop_, manager, channels_, video.Port(), i,
                         10s);  // a slow fixture is no failure
    for (int cycle = 0; cycle < 20; ++cycle) {
      const std::map<int, int> before = channels_.ByChannel();
      for (int i = 1; i <= kCameras; ++i) manager.StartChannel(i);
      int delivered = 0;
      ASSERT_TRUE(Eventually([&] {  // every camera delivered again
        const std::map<int, int> now = channels_.ByChannel();
        delivered = 0;
        for (int i = 1; i <= kCameras; ++i) {
          const auto was = before.find(i);
          const auto is = now.find(i);
          if (is != now.end() && (was == before.end() || is->second > was->second)) ++delivered;
        }
        return delivered == kCameras;
      })) << "cycle "
          << cycle << ": " << delivered << " cameras delivered, " << video.Connections()
          << " connections made, failures by kind: " << [&] {
               std::string kinds;
               for (int k = 0; k < kCameraFailureKinds; ++k) {
                 uint64_t n = 0;
                 for (const TCameraSample& c : manager.CameraSamples())
                   n += c.counters->failures[k].Get();
                 if (n)
                   kinds += std::string(kCameraFailureNames[k]) + " " + std::to_string(n) + " ";
               }
               return kinds;
             }();
      EXPECT_EQ(testing::ThreadsNamed("lumotra-camera").size(), 1u) << "cycle " << cycle;
      for (int i = 1; i <= kCameras; ++i) manager.StopChannel(i);
    }
    EXPECT_EQ(channels_.ByChannel().size(), static_cast<size_t>(kCameras));
  }
  EXPECT_TRUE(Eventually([&] {
    return testing::CountThreads() == threads_before && testing::CountOpenFds() == fds_before;
  })) << testing::CountThreads()
      << " threads (" << threads_before << " before), " << testing::CountOpenFds()
      << " descriptors (" << fds_before << " before)";
}

// Four silent cameras, each in its receive wait (20 s), started a quarter of
// the wait apart. ClearCams waits for none of those waits: on the virtual
// clock it takes no time at all, and no camera reconnected meanwhile.
TEST_F(CamManagerTest, ClearCamsWaitsForNoSilentCamerasWait) {
  constexpr auto kWait = TCameraInput::kReceiveWait;
  constexpr int kCameras = 4;
  TestInputPool();
  VirtualClock clock;
  FakeCamera silent([](int fd, FakeCamera& c) { c.Stall(fd); });
  TCamManager manager(loop_, TestInputPool(), &channels_);
  for (int i = 0; i < kCameras; ++i) {
    auto cam = std::make_unique<TIPCamera>(loop_, TestInputPool(), &channels_);
    cam->SetHost("127.0.0.1");
    cam->SetPort(silent.Port());
    cam->SetChannel(9);
    manager.AddCam(std::move(cam));
  }
  for (int started = 1; started <= kCameras; ++started) {
    if (started > 1) {
      ASSERT_TRUE(clock.Advance(kWait / kCameras));
    }
    manager.Camera(kCameras - started)->Start();
    ASSERT_TRUE(silent.WaitConnections(started));
    ASSERT_TRUE(clock.WaitForSleepers(1));  // the one input loop, waiting for them all
  }
  const auto before = clock.Elapsed();
  manager.ClearCams();
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_EQ(clock.Elapsed() - before, std::chrono::nanoseconds(0));
  EXPECT_EQ(silent.Connections(), kCameras)
      << "a camera reconnected while another was being stopped";
}

// The list and the cameras in it belong to the owner thread; CameraSamples is
// the one way in for other threads.
TEST_F(CamManagerTest, OwnerOnlyMethodsAbortOnAnotherThread) {
  // A build kind, not a missing program: release builds leave the checks out.
  if (!kThreadChecks)
    GTEST_SKIP() << "owner-thread checks are compiled into debug and sanitizer builds only";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TCamManager manager(loop_, TestInputPool(), &channels_);
  EXPECT_DEATH(std::thread([&] { manager.Count(); }).join(), "Count called off its owner thread");
  EXPECT_DEATH(std::thread([&] { manager.StartChannel(1); }).join(),
               "StartChannel called off its owner thread");
  std::thread([&] { EXPECT_TRUE(manager.CameraSamples().empty()); }).join();
}

}  // namespace
}  // namespace lumotra
