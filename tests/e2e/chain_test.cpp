// Scaling past one machine, on loopback: an origin relay pulls the demo
// camera once; two edge relays take the origin's stream as their camera and
// serve the viewers, whom HAProxy spreads over them. Three server processes,
// each with its own home folder and SQLite database (on one host the edges
// cannot share a configuration database: its Settings row holds the port,
// and two edges on one address need two ports).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "camera_stamp.h"
#include "chain_support.h"
#include "e2e_support.h"
#include "support/skip.h"
#include "support/wait.h"
#include "text/base64.h"
#include "viewer_crowd.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kHaproxy[] = "/usr/sbin/haproxy";
constexpr char kEdgeHeader[] = "X-Lumotra-Edge";
constexpr int kViewers = 200;

struct Login {
  const char* user;
  const char* password;
};
constexpr Login kEdgeLogin{"edge", "edge-secret"};        // the edges at the origin
constexpr Login kViewerLogin{"viewer", "viewer-secret"};  // the viewers at the edges
constexpr Login kCheckLogin{"monitor", "monitor-secret"};  // HAProxy's health check

// HAProxy in front of the edges: round robin, a health check on the cheapest
// authenticated request there is (a snapshot of channel 0 is answered at
// once with an empty 200), and a header naming the edge that served.
class Haproxy {
 public:
  Haproxy(const std::string& folder, int port, const std::vector<int>& edges) {
    std::ofstream cfg(folder + "/haproxy.cfg");
    cfg << "global\n"
           "  maxconn 2000\n"
           "defaults\n"
           "  mode http\n"
           "  timeout connect 2s\n"
           "  timeout client 60s\n"
           "  timeout server 60s\n"
           "  timeout check 2s\n"
           "  option httpclose\n"
           "  option redispatch 1\n"
           "  retries 3\n"
           "frontend viewers\n"
           "  bind 127.0.0.1:" << port << "\n"
           "  default_backend edges\n"
           "backend edges\n"
           "  balance roundrobin\n"
           "  option httpchk\n"
           "  http-check send meth GET uri /jpeg?channel=0 hdr Authorization \"Basic "
        << EncodeBase64(std::string(kCheckLogin.user) + ":" + kCheckLogin.password) << "\"\n"
        << "  http-check expect status 200\n"
           "  http-response set-header " << kEdgeHeader << " %[srv_name]\n"
           "  default-server check inter 500ms fall 2 rise 2\n";
    for (size_t k = 0; k < edges.size(); ++k)
      cfg << "  server edge" << k + 1 << " 127.0.0.1:" << edges[k] << "\n";
    cfg.close();
    process_ = std::make_unique<Process>(
        std::vector<std::string>{kHaproxy, "-db", "-f", folder + "/haproxy.cfg"},
        std::map<std::string, std::string>{}, folder + "/haproxy.out");
    if (!WaitForPort(port)) throw std::runtime_error("HAProxy did not start: " + ReadFile(folder + "/haproxy.out"));
  }

 private:
  std::unique_ptr<Process> process_;
};

// Every frame the camera sends, by the frame number it stamps into it.
class CameraFrames {
 public:
  explicit CameraFrames(int port)
      : thread_([this, port] {
          ViewerCrowd direct(port, "/video.mjpg", "demo", kCamPassword, "",
                             [this](int, std::string_view jpeg) {
                               std::lock_guard<std::mutex> lock(mu_);
                               hashes_[FrameOf(jpeg)] = std::hash<std::string_view>{}(jpeg);
                             });
          direct.Add(1);
          direct.Run(10min, [this] { return stop_.load(); });
        }) {}
  ~CameraFrames() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits until `n` frames have come (at most 30 s: a hang guard).
  bool WaitFrames(size_t n) {
    return testing::Eventually(
        [&] {
          std::lock_guard<std::mutex> lock(mu_);
          return hashes_.size() >= n;
        },
        30s);
  }
  static long FrameOf(std::string_view jpeg) {
    bench::TCameraStamp stamp;
    return bench::ParseCameraStamp(jpeg.substr(0, bench::kCameraStampHead), &stamp) ? stamp.frame : -1;
  }
  // After Stop: the hash of frame `n`'s bytes, or nullopt when it never came.
  std::optional<size_t> Hash(long n) const {
    auto it = hashes_.find(n);
    return it == hashes_.end() ? std::nullopt : std::optional<size_t>(it->second);
  }

 private:
  std::mutex mu_;
  std::map<long, size_t> hashes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Received {
  long frame;
  size_t hash;
};

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMOTRA_ROOT_PASSWORD", kRootPassword, 1);
    setenv("LUMOTRA_CAMERA_PASSWORD", kCamPassword, 1);
    cam_port_ = FreePort();
    camera_ = std::make_unique<Process>(
        std::vector<std::string>{LUMOTRA_DEMOCAM, "--port", std::to_string(cam_port_), "--width", "320",
                                 "--height", "240", "--fps", "10", "--user", "demo", "--password", kCamPassword},
        std::map<std::string, std::string>{}, origin_.Path() + "/democam.out");
    ASSERT_TRUE(WaitForPort(cam_port_));
    origin_port_ = FreePort();
    PrepareRelay(origin_.Path(), origin_port_, CameraSource{"127.0.0.1", cam_port_, "/video.mjpg", "demo", kCamPassword},
                 {TUserInfo{0, kEdgeLogin.user, kEdgeLogin.password, 1}});
    for (int k = 0; k < 2; ++k) {
      edge_port_[k] = FreePort();
      PrepareRelay(edge_[k].Path(), edge_port_[k],
                   RelayStream(origin_port_, 1, 30, kEdgeLogin.user, kEdgeLogin.password),
                   {TUserInfo{0, kViewerLogin.user, kViewerLogin.password, 1},
                    TUserInfo{0, kCheckLogin.user, kCheckLogin.password, 1}});
    }
    origin_server_ = StartServer(origin_, origin_port_);
    for (int k = 0; k < 2; ++k) edge_server_[k] = StartServer(edge_[k], edge_port_[k]);
  }

  void StartProxy() {
    proxy_port_ = FreePort();
    proxy_ = std::make_unique<Haproxy>(proxy_dir_.Path(), proxy_port_, std::vector<int>{edge_port_[0], edge_port_[1]});
  }

  std::unique_ptr<Process> StartServer(const TempHome& home, int port) {
    auto server = std::make_unique<Process>(std::vector<std::string>{LUMOTRA_BIN},
                                            std::map<std::string, std::string>{{"LUMOTRA_HOME", home.Path()}},
                                            home.Path() + "/server.out");
    if (!WaitForPort(port)) ADD_FAILURE() << "a relay did not start: " << ReadFile(home.Path() + "/server.out");
    return server;
  }

  // Snapshots through HAProxy until both edges have answered with a picture:
  // the chain runs, and each edge knows the viewers' login.
  std::set<std::string> WarmUp() {
    std::set<std::string> seen;
    testing::Eventually(
        [&] {
          HttpResponse r = HttpGet(proxy_port_, "/jpeg?channel=1", kViewerLogin.user, kViewerLogin.password);
          if (r.status == 200 && !r.body.empty()) seen.insert(r.Header(kEdgeHeader));
          return seen.size() >= 2;
        },
        30s);
    return seen;
  }

  TempHome origin_, edge_[2], proxy_dir_;
  int cam_port_ = 0, origin_port_ = 0, edge_port_[2] = {0, 0}, proxy_port_ = 0;
  std::unique_ptr<Process> camera_, origin_server_, edge_server_[2];
  std::unique_ptr<Haproxy> proxy_;
};

std::string Spread(std::vector<uint64_t> v) {
  if (v.empty()) return "none";
  std::sort(v.begin(), v.end());
  return "min " + std::to_string(v.front()) + ", median " + std::to_string(v[v.size() / 2]) + ", max " +
         std::to_string(v.back());
}

TEST_F(ChainTest, ViewersThroughHaproxyGetTheCameraFramesAndMoveWhenAnEdgeStops) {
  LUMOTRA_SKIP_UNLESS(std::filesystem::exists(kHaproxy),
                      "HAProxy missing (scripts/install-deps.sh installs it)");
  StartProxy();
  const auto warm = Clock::now();
  ASSERT_EQ(WarmUp(), (std::set<std::string>{"edge1", "edge2"}));
  std::cout << "[chain] first picture from both edges through HAProxy after "
            << std::chrono::duration<double>(Clock::now() - warm).count() << " s (the chain starts on demand)\n";
  // The camera's own stream, from a moment before the viewers come, so that
  // it holds every frame they can receive.
  CameraFrames camera(cam_port_);
  ASSERT_TRUE(camera.WaitFrames(10));

  std::vector<std::vector<Received>> received;
  ViewerCrowd crowd(proxy_port_, "/mjpeg?channel=1&fps=10", kViewerLogin.user, kViewerLogin.password, kEdgeHeader,
                    [&](int viewer, std::string_view jpeg) {
                      received[viewer].push_back({CameraFrames::FrameOf(jpeg), std::hash<std::string_view>{}(jpeg)});
                    });
  received.resize(kViewers);
  crowd.Add(kViewers);
  auto all_have = [&](int first, int count, uint64_t parts, const std::vector<uint64_t>& base, const char* edge) {
    for (int i = first; i < first + count; ++i) {
      const CrowdViewer& v = crowd.Viewer(i);
      if (v.parts < base[i] + parts || (edge && (!v.streaming || v.served_by != edge))) return false;
    }
    return true;
  };

  // 200 viewers, each until it has 30 parts (3 s at 10 fps).
  const std::vector<uint64_t> zero(kViewers + 50, 0);
  const auto t0 = Clock::now();
  EXPECT_TRUE(crowd.Run(120s, [&] { return all_have(0, kViewers, 30, zero, nullptr); }));
  const double phase1 = std::chrono::duration<double>(Clock::now() - t0).count();
  std::map<std::string, int> by_edge;
  std::vector<uint64_t> counts, base(kViewers + 50, 0);
  std::vector<int> on_edge1;
  for (int i = 0; i < kViewers; ++i) {
    const CrowdViewer& v = crowd.Viewer(i);
    ++by_edge[v.served_by];
    counts.push_back(v.parts);
    base[i] = v.parts;
    if (v.served_by == "edge1") on_edge1.push_back(i);
  }
  std::cout << "[chain] " << kViewers << " viewers through HAProxy, " << phase1 << " s until each had 30 parts: parts "
            << Spread(counts) << "; edge1 " << by_edge["edge1"] << " viewers, edge2 " << by_edge["edge2"] << "\n";
  EXPECT_GT(by_edge["edge1"], kViewers / 4);
  EXPECT_GT(by_edge["edge2"], kViewers / 4);

  // edge1 stops: its viewers' streams end, they ask again and land on edge2;
  // everybody keeps receiving.
  const auto stop_at = Clock::now();
  EXPECT_EQ(edge_server_[0]->Stop(), 0) << ReadFile(edge_[0].Path() + "/server.out");
  const double stopping = std::chrono::duration<double>(Clock::now() - stop_at).count();
  EXPECT_TRUE(crowd.Run(60s, [&] { return all_have(0, kViewers, 0, base, "edge2"); }));
  const double moved = std::chrono::duration<double>(Clock::now() - stop_at).count();
  EXPECT_TRUE(crowd.Run(60s, [&] { return all_have(0, kViewers, 20, base, "edge2"); }));
  int ended = 0, refused = 0;
  for (int i : on_edge1) {
    ended += crowd.Viewer(i).streams_ended;
    refused += crowd.Viewer(i).refused;
  }
  // And viewers who arrive now go to edge2 alone.
  const int fresh = crowd.Add(20);
  received.resize(crowd.Size());
  EXPECT_TRUE(crowd.Run(60s, [&] { return all_have(fresh, 20, 10, zero, "edge2"); }));
  counts.clear();
  int still_on_edge2 = 0;
  for (int i = 0; i < crowd.Size(); ++i) {
    counts.push_back(crowd.Viewer(i).parts);
    still_on_edge2 += crowd.Viewer(i).served_by == "edge2";
    EXPECT_EQ(crowd.Viewer(i).served_by, "edge2") << "viewer " << i;
  }
  std::cout << "[chain] edge1 stopped (SIGTERM, ended after " << stopping << " s): its " << on_edge1.size()
            << " viewers saw " << ended << " stream ends and " << refused << " refusals; " << moved
            << " s after the stop began every viewer was streaming from edge2, and all went on to 20 more parts; 20 new viewers all went to edge2; " << still_on_edge2
            << " of " << crowd.Size() << " viewers on edge2; parts per viewer " << Spread(counts) << "\n";
  crowd.CloseAll();

  // Every part every viewer received is a frame of the camera, unchanged.
  camera.Stop();
  uint64_t compared = 0, unknown = 0, different = 0;
  std::vector<uint64_t> distinct;
  for (const auto& parts : received) {
    std::set<long> frames;
    for (const Received& r : parts) {
      frames.insert(r.frame);
      auto hash = camera.Hash(r.frame);
      if (!hash) ++unknown;
      else if (*hash != r.hash) ++different;
      else ++compared;
    }
    distinct.push_back(frames.size());
  }
  std::cout << "[chain] " << compared << " parts equal to the camera's frame of the same number, " << different
            << " different, " << unknown << " not seen from the camera; distinct camera frames per viewer "
            << Spread(distinct) << "\n";
  EXPECT_EQ(different, 0u);
  EXPECT_EQ(unknown, 0u);
  EXPECT_GT(compared, uint64_t(kViewers) * 50);
}

TEST_F(ChainTest, AnEdgeOutlivesItsOriginAndResumesWhenItReturns) {
  ViewerCrowd crowd(edge_port_[0], "/mjpeg?channel=1&fps=10", kViewerLogin.user, kViewerLogin.password, "", {});
  crowd.Add(5);
  auto all = [&](auto&& condition) {
    for (int i = 0; i < crowd.Size(); ++i)
      if (!condition(crowd.Viewer(i))) return false;
    return true;
  };
  ASSERT_TRUE(crowd.Run(60s, [&] { return all([](const CrowdViewer& v) { return v.parts >= 10; }); }));

  // The origin goes away: the edge's viewers see its last frame until it is
  // 10 s old, then their streams end and their requests get empty answers.
  auto t0 = Clock::now();
  EXPECT_EQ(origin_server_->Stop(), 0);
  EXPECT_TRUE(crowd.Run(60s, [&] {
    return all([](const CrowdViewer& v) { return v.streams_ended >= 1 && !v.streaming && v.requests >= 3; });
  }));
  const double ended = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_TRUE(edge_server_[0]->Running());
  std::vector<uint64_t> base;
  for (int i = 0; i < crowd.Size(); ++i) base.push_back(crowd.Viewer(i).parts);

  // It comes back: the same edge, untouched, streams again.
  t0 = Clock::now();
  origin_server_ = StartServer(origin_, origin_port_);
  EXPECT_TRUE(crowd.Run(60s, [&] {
    for (int i = 0; i < crowd.Size(); ++i)
      if (crowd.Viewer(i).parts < base[i] + 10) return false;
    return true;
  }));
  std::cout << "[chain] origin stopped: the edge's streams ended " << ended << " s later (its last frame ages 10 s); "
            << "origin restarted: every viewer had 10 new parts "
            << std::chrono::duration<double>(Clock::now() - t0).count() << " s later\n";
  EXPECT_EQ(edge_server_[0]->Stop(), 0) << ReadFile(edge_[0].Path() + "/server.out");
}

}  // namespace
}  // namespace lumotra::e2e
