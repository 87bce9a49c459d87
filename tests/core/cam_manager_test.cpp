#include "core/cam_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <thread>

#include "camera/fake_camera.h"
#include "data/database.h"
#include "data/record_ops.h"
#include "data/records.h"

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeCamera;
using testing::MultipartHead;
using testing::MultipartPart;
using testing::TinyJpeg;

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
  std::string home_;
};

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
  TCamManager manager(loop_);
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
  TCamManager manager(loop_);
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
  TCamManager manager(loop_);
  std::map<std::string, int> frames_by_tag;
  bool right_channel = true;
  manager.OnFrame = [&](TIPCamera* sender, const char* data, int size) {
    right_channel = right_channel && sender->Channel() == 3;
    frames_by_tag[std::string(data + 2, size - 4)]++;
  };
  manager.LoadCams();
  ASSERT_EQ(manager.Count(), 4);

  manager.StartChannel(3);
  manager.StartChannel(3);  // already started: nothing more
  const auto until = std::chrono::steady_clock::now() + 5s;
  loop_.ServeUntil([&] {
    return (frames_by_tag["a"] >= 3 && frames_by_tag["b"] >= 3) ||
           std::chrono::steady_clock::now() > until;
  });
  EXPECT_GE(frames_by_tag["a"], 3);
  EXPECT_GE(frames_by_tag["b"], 3);
  EXPECT_TRUE(right_channel);
  EXPECT_EQ(video_a.Connections(), 1);
  EXPECT_EQ(video_c.Connections(), 0);

  manager.PTZCommand(3, kPTZLeftStop, 0, 0);
  manager.PTZCommand(3, kPTZGotoPreset, 8, 0);
  manager.PTZCommand(4, kPTZLeft, 0, 0);  // channel 4 is stopped: dropped
  ASSERT_TRUE(Eventually([&] { return ptz_a.Requests().size() == 2 && ptz_b.Requests().size() == 2; }));
  for (FakeCamera* ptz : {&ptz_a, &ptz_b}) {
    EXPECT_EQ(ptz->Requests()[0].substr(0, 23), "GET /leftstop? HTTP/1.1");
    EXPECT_EQ(ptz->Requests()[1].substr(0, 22), "GET /preset8? HTTP/1.1");
  }

  manager.StopChannel(3);
  EXPECT_FALSE(manager.Camera(1)->Started());
  EXPECT_FALSE(manager.Camera(2)->Started());
  manager.PTZCommand(3, kPTZLeft, 0, 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ptz_a.Requests().size(), 2u);
  EXPECT_TRUE(ptz_c.Requests().empty());
}

// A started camera on `port` added straight to the manager, its frames funnelled as LoadCams does.
TIPCamera* AddStreamingCamera(OwnerLoop& loop, TCamManager& manager, int port, int channel,
                              const std::function<void()>& on_frame) {
  auto cam = std::make_unique<TIPCamera>(loop);
  cam->SetHost("127.0.0.1");
  cam->SetPort(port);
  cam->SetChannel(channel);
  cam->SetReceiveWait(500ms);
  cam->OnFrame = [on_frame](TIPCamera*, const char*, int) { on_frame(); };
  TIPCamera* raw = cam.get();
  manager.AddCam(std::move(cam));
  return raw;
}

TEST_F(CamManagerTest, ChannelStartNestedInAStopLeavesTheCameraStartedAndWhole) {
  FakeCamera video(Streaming("n"));
  TCamManager manager(loop_);
  bool stopping = false;
  int nested_starts = 0;
  TIPCamera* cam = AddStreamingCamera(loop_, manager, video.Port(), 6, [&] {
    if (stopping) {
      ++nested_starts;
      manager.StartChannel(6);  // a viewer asks for the channel while it is being stopped
    }
  });
  manager.StartChannel(6);
  ASSERT_TRUE(video.WaitConnections(1));
  std::this_thread::sleep_for(100ms);  // let a hand-off block: the owner serves nothing yet
  stopping = true;
  manager.StopChannel(6);
  stopping = false;
  EXPECT_GE(nested_starts, 1);
  EXPECT_TRUE(cam->Started());  // the nested start won
  manager.StopChannel(6);
  EXPECT_FALSE(cam->Started());
}

TEST_F(CamManagerTest, DestructionServesHandOffsOfEveryBlockedCamera) {
  FakeCamera video(Streaming("d"));
  int frames = 0;
  {
    TCamManager manager(loop_);
    for (int i = 0; i < 3; ++i) AddStreamingCamera(loop_, manager, video.Port(), 2, [&] { ++frames; });
    manager.StartChannel(2);
    ASSERT_TRUE(video.WaitConnections(3));
    std::this_thread::sleep_for(100ms);  // every input thread now waits in its hand-off
    EXPECT_EQ(frames, 0);
  }
  EXPECT_GE(frames, 3);
}

TEST_F(CamManagerTest, ClearCamsWaitsForSilentCamerasInParallel) {
  constexpr auto kWait = 1500ms;
  constexpr int kCameras = 4;
  FakeCamera silent([](int fd, FakeCamera& c) { c.Stall(fd); });
  TCamManager manager(loop_);
  for (int i = 0; i < kCameras; ++i) {
    auto cam = std::make_unique<TIPCamera>(loop_);
    cam->SetHost("127.0.0.1");
    cam->SetPort(silent.Port());
    cam->SetChannel(9);
    cam->SetReceiveWait(kWait);
    manager.AddCam(std::move(cam));
    std::this_thread::sleep_for(kWait / kCameras);  // stagger them through the wait
    manager.Camera(i)->Start();
  }
  ASSERT_TRUE(silent.WaitConnections(kCameras));
  const auto started = std::chrono::steady_clock::now();
  manager.ClearCams();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(manager.Count(), 0);
  // Waiting camera by camera would take up to the sum of the waits (6 s here).
  EXPECT_LT(took, 4.0);
  RecordProperty("clear_cams_s", std::to_string(took));
  std::printf("ClearCams with %d silent cameras (receive wait %.1f s each) took %.2f s\n", kCameras,
              std::chrono::duration<double>(kWait).count(), took);
}

}  // namespace
}  // namespace lumotra
