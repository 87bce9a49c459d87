// The coordinator in this process, on a real database and a real demo camera:
// cameras run only while their channel is watched.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/cam_manager.h"
#include "app/lumotra.h"
#include "base/owner_loop.h"
#include "e2e_support.h"
#include "http/http_server.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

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

}  // namespace
}  // namespace lumotra::e2e
