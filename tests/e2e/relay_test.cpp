// The relay end to end: the real server executable, a real database in a
// temporary home folder, demo cameras on loopback and real HTTP clients.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "data/database.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "e2e_support.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kRootPassword[] = "e2e-root-secret";
constexpr char kCamPassword[] = "camsecret";

// The frame number a demo camera stamps into each JPEG's comment.
long FrameNumber(const std::string& jpeg) {
  static const std::regex re("lumotra-democam [^\\xFF]*frame=([0-9]+)");
  std::smatch m;
  return std::regex_search(jpeg, m, re) ? std::stol(m[1]) : -1;
}

// Picture width from the JPEG's baseline start-of-frame segment.
int JpegWidth(const std::string& jpeg) {
  size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos || sof + 9 > jpeg.size()) return -1;
  return static_cast<unsigned char>(jpeg[sof + 7]) << 8 | static_cast<unsigned char>(jpeg[sof + 8]);
}

// A home folder with the first-start database, set up through the data layer
// with free ports, a demo camera and the server started on it.
class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMOTRA_HOME", home_.Path().c_str(), 1);
    setenv("LUMOTRA_ROOT_PASSWORD", kRootPassword, 1);
    setenv("LUMOTRA_CAMERA_PASSWORD", kCamPassword, 1);
    ASSERT_TRUE(EnsureDatabase(nullptr));
    port_ = FreePort();
    ASSERT_TRUE(SaveSettings(TProgramSettings{port_, "/mjpeg", "/jpeg"}));
    cam_port_ = StartCamera(640);
    PointDemoCameraAt(cam_port_);
  }

  void TearDown() override {
    if (!server_) return;
    EXPECT_EQ(server_->Stop(), 0) << ReadFile(home_.Path() + "/server.out");
  }

  // Starts a demo camera of the given width; returns its port.
  int StartCamera(int width) {
    int port = FreePort();
    cams_.push_back(std::make_unique<Process>(
        std::vector<std::string>{LUMOTRA_DEMOCAM, "--port", std::to_string(port), "--width",
                                 std::to_string(width), "--height", "240", "--fps", "25", "--user",
                                 "demo", "--password", kCamPassword, "--request-log",
                                 home_.Path() + "/ptz-" + std::to_string(port) + ".log"},
        std::map<std::string, std::string>{}, home_.Path() + "/democam.out"));
    EXPECT_TRUE(WaitForPort(port));
    return port;
  }

  void PointDemoCameraAt(int port) {
    std::vector<TCamInfo> cams;
    ASSERT_TRUE(GetCamInfoList(cams));
    ASSERT_EQ(cams.size(), 1u);
    TCamInfo cam = cams[0];
    cam.CameraPort = port;
    cam.CameraPTZPort = port;
    ASSERT_TRUE(UpdateCamInfo(1, cam));
  }

  void AddCamera(int port, int channel) {
    std::vector<TCamInfo> cams;
    ASSERT_TRUE(GetCamInfoList(cams));
    TCamInfo cam = cams[0];
    cam.CameraName = "second";
    cam.CameraPort = port;
    cam.CameraPTZPort = port;
    cam.CameraChannel = channel;
    ASSERT_TRUE(AddCamInfo(cam));
  }

  void StartServer() {
    server_ = std::make_unique<Process>(
        std::vector<std::string>{LUMOTRA_BIN},
        std::map<std::string, std::string>{{"LUMOTRA_HOME", home_.Path()}},
        home_.Path() + "/server.out");
    ASSERT_TRUE(WaitForPort(port_)) << ReadFile(home_.Path() + "/server.out");
  }

  // Reads the stream until `count` complete parts have arrived. While the
  // channel's cameras are still starting the server answers an empty 200 and
  // the viewer asks again, as a browser does.
  std::vector<std::string> StreamParts(const std::string& target, size_t count) {
    HttpClient client(port_);
    std::vector<std::string> parts;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (parts.size() < count && std::chrono::steady_clock::now() < deadline) {
      EXPECT_TRUE(client.Open(target, "root", kRootPassword));
      while (parts.size() < count && client.ReadAtLeast(1, 5s)) parts = SplitMjpegParts(client.Data());
      if (parts.empty()) std::this_thread::sleep_for(250ms);
    }
    return parts;
  }

  // A snapshot, retried while the channel's cameras are still starting (the
  // server answers an empty 200 until the first frame has arrived).
  HttpResponse Snapshot(int channel) {
    HttpResponse r;
    for (int i = 0; i < 20; ++i) {
      r = HttpGet(port_, "/jpeg?channel=" + std::to_string(channel), "root", kRootPassword);
      if (r.status == 200 && !r.body.empty()) break;
      std::this_thread::sleep_for(250ms);
    }
    return r;
  }

  TempHome home_;
  int port_ = 0;
  int cam_port_ = 0;
  std::vector<std::unique_ptr<Process>> cams_;
  std::unique_ptr<Process> server_;
};

TEST_F(RelayTest, ViewerReceivesTheCameraFramesUnchanged) {
  StartServer();
  // Straight from the camera, for comparison.
  HttpClient direct(cam_port_);
  ASSERT_TRUE(direct.Open("/video.mjpg", "demo", kCamPassword));

  std::vector<std::string> relayed = StreamParts("/mjpeg?channel=1&fps=25", 10);
  ASSERT_GE(relayed.size(), 10u);
  ASSERT_TRUE(direct.ReadAtLeast(1));
  std::map<long, std::string> from_camera;
  for (int i = 0; i < 200 && from_camera.size() < 400; ++i) {
    for (auto& part : SplitMjpegParts(direct.Data())) from_camera[FrameNumber(part)] = part;
    if (from_camera.count(FrameNumber(relayed.back()))) break;
    direct.ReadAtLeast(1, 2s);
  }
  int compared = 0;
  for (const auto& part : relayed) {
    long n = FrameNumber(part);
    ASSERT_GE(n, 0) << "not a demo camera frame";
    auto it = from_camera.find(n);
    if (it == from_camera.end()) continue;
    EXPECT_EQ(part, it->second) << "frame " << n;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST_F(RelayTest, SnapshotReturnsTheLatestFrame) {
  StartServer();
  HttpResponse first = Snapshot(1);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.Header("Content-Type"), "image/jpeg");
  long n1 = FrameNumber(first.body);
  ASSERT_GE(n1, 0);
  std::this_thread::sleep_for(500ms);
  long n2 = FrameNumber(Snapshot(1).body);
  EXPECT_GT(n2, n1) << "the second snapshot must show a later frame";
}

TEST_F(RelayTest, TwoCamerasOnOneChannelBothFeedIt) {
  AddCamera(StartCamera(320), 1);
  StartServer();
  std::set<int> widths;
  for (const auto& part : StreamParts("/mjpeg?channel=1&fps=100", 60)) widths.insert(JpegWidth(part));
  EXPECT_EQ(widths, (std::set<int>{320, 640}));
}

TEST_F(RelayTest, PtzRequestsReachTheCameraAsPathsInOrder) {
  StartServer();
  const char* requests[] = {
      "/ptz.cgi?channel=1&move=left",          "/ptz.cgi?channel=1&move=leftstop",
      "/ptz.cgi?channel=1&move=center&x=120&y=-40", "/ptz.cgi?channel=1&preset=5",
      "/ptz.cgi?channel=1&zoom=tele",          "/ptz.cgi?channel=1&move=Left",  // no command
      "/ptz.cgi?channel=1&move=left&zoom=tele",  // move wins
  };
  for (const char* r : requests) EXPECT_EQ(HttpGet(port_, r, "root", kRootPassword).status, 200) << r;
  const std::string log_file = home_.Path() + "/ptz-" + std::to_string(cam_port_) + ".log";
  std::string log;
  for (int i = 0; i < 50; ++i) {
    log = ReadFile(log_file);
    if (std::count(log.begin(), log.end(), '\n') >= 6) break;
    std::this_thread::sleep_for(100ms);
  }
  std::istringstream lines(log);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "GET /ptz?move=left HTTP/1.1", "GET /ptz?move=leftstop HTTP/1.1",
                     "GET /ptz?move=to&x=120&y=-40 HTTP/1.1", "GET /ptz?preset=5 HTTP/1.1",
                     "GET /ptz?zoom=tele HTTP/1.1", "GET /ptz?move=left HTTP/1.1"}));
}

TEST_F(RelayTest, LivePageShowsMovingVideoInChromium) {
  const std::string browser_dir = std::string(LUMOTRA_SOURCE_DIR) + "/tests/browser";
  if (!std::filesystem::exists("/usr/bin/chromium") ||
      !std::filesystem::exists(browser_dir + "/node_modules/playwright-core"))
    GTEST_SKIP() << "Chromium or playwright-core missing (scripts/test.sh installs both)";
  StartServer();
  std::string out = home_.Path() + "/browser.out";
  Process node({"/usr/bin/env", "node", browser_dir + "/live_page.mjs",
                "http://127.0.0.1:" + std::to_string(port_), "root", kRootPassword, "1",
                home_.Path() + "/live.png"},
               {}, out);
  EXPECT_EQ(node.Wait(90s), 0) << ReadFile(out);
}

}  // namespace
}  // namespace lumotra::e2e
