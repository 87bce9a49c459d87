// The coordinator in this process, on a real database and a real demo camera:
// cameras run only while their channel is watched.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/cam_manager.h"
#include "app/lumotra.h"
#include "base/owner_loop.h"
#include "e2e/e2e_support.h"
#include "http/http_server.h"
#include "support/wait.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;
using testing::HttpResponse;

// Runs `request` on a client thread while this (owner) thread serves the loop,
// as the hosting mode's main loop would.
void WhileServing(OwnerLoop& loop, const std::function<void()>& request) {
  std::atomic<bool> done{false};
  std::thread client([&] {
    request();
    done = true;
    loop.Wake();
  });
  loop.ServeUntil([&] { return done.load(); });
  client.join();
}

TEST(CoordinatorTest, IdleScanStopsUnwatchedCamerasAndTheNextRequestStartsThem) {
  RelayHome relay;
  OwnerLoop loop;
  TLumotra coordinator(loop);
  TCamManager& cams = coordinator.Cameras();
  THTTPServer& server = coordinator.Server();
  ASSERT_EQ(cams.Count(), 1);
  EXPECT_FALSE(cams.Camera(0)->Started()) << "loading starts no camera";

  HttpResponse snap;
  WhileServing(loop, [&] { snap = relay.Snapshot(1); });
  EXPECT_EQ(snap.status, 200);
  EXPECT_FALSE(snap.body.empty());
  EXPECT_TRUE(cams.Camera(0)->Started());

  // Used 20 s ago: still watched.
  server.Channel(1)->SetLastAccess(WallClock::now() - 20s);
  server.IdleScan();
  EXPECT_TRUE(cams.Camera(0)->Started());

  // Unused for a minute: the scan stops its cameras.
  server.Channel(1)->SetLastAccess(WallClock::now() - 60s);
  server.IdleScan();
  EXPECT_FALSE(cams.Camera(0)->Started());

  WhileServing(loop, [&] { snap = relay.Snapshot(1); });
  EXPECT_EQ(snap.status, 200);
  EXPECT_TRUE(cams.Camera(0)->Started()) << "a new viewer starts the cameras again";
}

TEST(CoordinatorTest, RestartReloadsCamerasStoppedAndServesAgain) {
  RelayHome relay;
  OwnerLoop loop;
  TLumotra coordinator(loop);
  WhileServing(loop, [&] { relay.Snapshot(1); });
  ASSERT_TRUE(coordinator.Cameras().Camera(0)->Started());

  relay.AddCamera(relay.CamPort(), 2);
  coordinator.Restart();
  EXPECT_EQ(coordinator.Cameras().Count(), 2);
  EXPECT_FALSE(coordinator.Cameras().Camera(0)->Started());
  HttpResponse snap;
  WhileServing(loop, [&] { snap = relay.Snapshot(2); });
  EXPECT_EQ(snap.status, 200);
  EXPECT_FALSE(snap.body.empty()) << "the camera added before the restart feeds channel 2";
}

// A restart through /admin/restart.cgi while streams are open and a frame of
// the camera waits in its hand-off: the frame is served, the streams end, the
// cameras are reloaded, and the server serves again.
TEST(CoordinatorTest, RestartWhileStreamsAreOpenAndAFrameWaitsInItsHandOff) {
  RelayHome relay;
  OwnerLoop loop;
  TLumotra coordinator(loop);
  std::vector<testing::HttpClient> streams;
  WhileServing(loop, [&] {
    relay.Snapshot(1);  // the camera runs and the channel has frames
    for (int i = 0; i < 5; ++i) {
      streams.emplace_back(relay.Port());
      streams.back().Open("/mjpeg?channel=1&fps=5", "root", kRootPassword);
      streams.back().ReadUntil("Content-Length:");
    }
  });
  ASSERT_TRUE(coordinator.Cameras().Camera(0)->Started());
  // Nobody serves the loop now: the camera's next frame waits in its hand-off.
  ASSERT_TRUE(testing::Eventually([&] { return loop.QueuedWork() == 1; }));
  // The restart answers at once; the restart itself is queued behind the frame.
  EXPECT_EQ(testing::HttpGet(relay.Port(), "/admin/restart.cgi", "root", kRootPassword).status, 200);
  EXPECT_EQ(loop.QueuedWork(), 2u);
  // Reloaded cameras are stopped: the restart is done when the camera is.
  const auto until = std::chrono::steady_clock::now() + 30s;
  loop.ServeUntil([&] {
    return (coordinator.Cameras().Count() == 1 && !coordinator.Cameras().Camera(0)->Started()) ||
           std::chrono::steady_clock::now() > until;
  });
  ASSERT_FALSE(coordinator.Cameras().Camera(0)->Started()) << "the restart did not run";
  for (testing::HttpClient& s : streams) EXPECT_TRUE(s.ReadToEnd()) << "a stream the restart left open";
  HttpResponse snap;
  WhileServing(loop, [&] { snap = relay.Snapshot(1); });
  EXPECT_EQ(snap.status, 200);
  EXPECT_FALSE(snap.body.empty());
}

}  // namespace
}  // namespace lumotra::e2e
