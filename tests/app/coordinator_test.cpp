// The coordinator in this process, on a real database and a real demo camera:
// cameras run only while their channel is watched.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "app/lumotra.h"
#include "base/log.h"
#include "base/owner_loop.h"
#include "core/cam_manager.h"
#include "data/store_snapshot.h"
#include "e2e/e2e_support.h"
#include "http/http_server.h"
#include "http/stream_workers.h"
#include "support/resources.h"
#include "support/event_hooks.h"
#include "support/wait.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;
using testing::HttpResponse;

// What an apply reads from the store now.
std::shared_ptr<const TStoreSnapshot> StoredSnapshot() {
  auto snapshot = std::make_shared<TStoreSnapshot>();
  std::string failed;
  EXPECT_TRUE(ReadStoreSnapshot(*snapshot, failed)) << failed;
  return snapshot;
}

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
  TLumotra coordinator(loop, ServerLimitsFromEnvironment());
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
  server.ChannelUse().IdleScan();
  EXPECT_TRUE(cams.Camera(0)->Started());

  // Unused for a minute: the scan stops its cameras.
  server.Channel(1)->SetLastAccess(WallClock::now() - 60s);
  server.ChannelUse().IdleScan();
  EXPECT_FALSE(cams.Camera(0)->Started());

  WhileServing(loop, [&] { snap = relay.Snapshot(1); });
  EXPECT_EQ(snap.status, 200);
  EXPECT_TRUE(cams.Camera(0)->Started()) << "a new viewer starts the cameras again";
}

TEST(CoordinatorTest, RestartReloadsCamerasStoppedAndServesAgain) {
  RelayHome relay;
  OwnerLoop loop;
  TLumotra coordinator(loop, ServerLimitsFromEnvironment());
  WhileServing(loop, [&] { relay.Snapshot(1); });
  ASSERT_TRUE(coordinator.Cameras().Camera(0)->Started());

  relay.AddCamera(relay.CamPort(), 2);
  coordinator.Restart(*StoredSnapshot());
  EXPECT_EQ(coordinator.Cameras().Count(), 2);
  EXPECT_FALSE(coordinator.Cameras().Camera(0)->Started());
  HttpResponse snap;
  WhileServing(loop, [&] { snap = relay.Snapshot(2); });
  EXPECT_EQ(snap.status, 200);
  EXPECT_FALSE(snap.body.empty()) << "the camera added before the restart feeds channel 2";
}

// The server's Info lines while it lives.
class ServerLines {
 public:
  ServerLines() { SetLogSink(&Keep); }
  ~ServerLines() { SetLogSink(nullptr); }
  static std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::move(lines_);
  }

 private:
  static void Keep(int level, std::string_view line) {
    if (level != log_level::kInfo) return;
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  }
  static inline std::mutex mu_;
  static inline std::vector<std::string> lines_;
};

// A coordinator in this process whose channel 1 camera runs (a snapshot
// request started it), with the owner loop served by the test thread.
class CoordinatorLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coordinator_ = std::make_unique<TLumotra>(loop_, ServerLimitsFromEnvironment());
    // Every event goes on to the coordinator unless a test hooks it.
    hooks_.SetNext(coordinator_.get());
    Server().SetEvents(&hooks_);
    WhileServing(loop_, [&] { relay_.Snapshot(1); });
    ASSERT_TRUE(coordinator_->Cameras().Camera(0)->Started());
  }
  // Serves the loop as the hosting mode does until `done` holds (at most 20 s).
  bool Serve(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    loop_.ServeUntil([&] { return done() || std::chrono::steady_clock::now() > until; });
    return done();
  }
  THTTPServer& Server() { return coordinator_->Server(); }

  RelayHome relay_;
  OwnerLoop loop_;
  TEventHooks hooks_;  // outlives the coordinator, which clears it from the server
  std::unique_ptr<TLumotra> coordinator_;
};

// The owner thread's waits for camera threads serve only the synchronous
// hand-offs: a restart queued before the stop never runs inside the
// coordinator's destruction, where the camera manager is being freed.
TEST_F(CoordinatorLifecycleTest, RestartQueuedBeforeDestructionDoesNotRunInsideIt) {
  int restarts = 0;
  TLumotra* coordinator = coordinator_.get();  // bound as the coordinator binds itself
  hooks_.OnRestart = [&restarts, coordinator](std::shared_ptr<const TStoreSnapshot> snapshot) {
    ++restarts;
    coordinator->Restart(*snapshot);
  };
  Server().ChannelUse().RestartMessage(StoredSnapshot());  // as a restart request just before the stop
  coordinator_.reset();                       // waits for the running camera's threads
  EXPECT_EQ(restarts, 0);
}

// A restart that arrives while the idle scan stops a camera waits for the scan:
// it must not free the camera inside that camera's own Stop.
TEST_F(CoordinatorLifecycleTest, RestartQueuedDuringTheIdleScanRunsAfterIt) {
  bool scanning = false;
  int restarts = 0, restarts_inside_scan = 0;
  hooks_.OnRestart = [&](std::shared_ptr<const TStoreSnapshot> snapshot) {
    ++restarts;
    restarts_inside_scan += scanning;
    coordinator_->Restart(*snapshot);
  };
  Server().Channel(1)->SetLastAccess(WallClock::now() - 60s);
  Server().ChannelUse().RestartMessage(StoredSnapshot());
  scanning = true;
  Server().ChannelUse().IdleScan();  // stops the camera, waiting for its threads
  scanning = false;
  EXPECT_EQ(restarts_inside_scan, 0);
  ASSERT_TRUE(Serve([&] { return restarts == 1; }));
  EXPECT_EQ(coordinator_->Cameras().Count(), 1);
  EXPECT_FALSE(coordinator_->Cameras().Camera(0)->Started());
}

// Two quick restarts run one after the other, each whole; the tick does not
// run inside a restart (it would start cameras the restart is about to free).
TEST_F(CoordinatorLifecycleTest, QuickRestartsRunOneAfterTheOtherWithoutTicksInside) {
  ServerLines lines;
  int depth = 0, deepest = 0, restarts = 0, ticks = 0, ticks_inside = 0;
  hooks_.OnRestart = [&](std::shared_ptr<const TStoreSnapshot> snapshot) {
    deepest = std::max(deepest, ++depth);
    if (restarts == 0 && depth == 1)
      Server().ChannelUse().RestartMessage(StoredSnapshot());  // the next request, while this one runs
    coordinator_->Restart(*snapshot);
    --depth;
    ++restarts;
  };
  loop_.SetTimer(TChannelUse::kIdleTimerId, 1ms, [&] {  // the tick, made due at once
    ++ticks;
    ticks_inside += depth > 0;
    Server().ChannelUse().IdleScan();
  });
  // A viewer's stream stays open, so the server's stop has connections to wait for.
  // The restart comes once the stream's head has arrived.
  std::atomic<bool> head_seen{false}, stream_ended{false}, closed_by_server{false};
  std::string stream_head;
  std::thread viewer([&] {
    HttpClient client(relay_.Port());
    if (client.Open("/mjpeg?channel=1&fps=25", "root", kRootPassword) &&
        client.ReadUntil("\r\n\r\n", 20s)) {
      stream_head = client.Data().substr(0, 15);
      head_seen = true;
      loop_.Wake();
      closed_by_server = client.ReadToEnd(20s);
    }
    stream_ended = true;
    loop_.Wake();
  });
  const bool streaming = Serve([&] { return head_seen || stream_ended; });
  ServerLines::Take();

  Server().ChannelUse().RestartMessage(StoredSnapshot());
  EXPECT_TRUE(Serve([&] { return restarts == 2 && stream_ended.load(); }));
  viewer.join();
  ASSERT_TRUE(streaming);
  EXPECT_EQ(stream_head, "HTTP/1.1 200 OK");
  // The stream played until the first restart's stop closed it (not the reader's time limit).
  EXPECT_TRUE(closed_by_server.load()) << "the stream was not ended by the server";
  EXPECT_EQ(deepest, 1) << "a restart ran inside another";
  EXPECT_EQ(ticks_inside, 0);
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(coordinator_->Cameras().Count(), 1) << "cameras loaded once per restart";
  const std::vector<std::string> expected = {"[HTTP Server] Stopped", "[HTTP Server] Started",
                                             "[HTTP Server] Stopped", "[HTTP Server] Started"};
  EXPECT_EQ(ServerLines::Take(), expected);
}

// A restart through /admin/restart.cgi while streams are open and the camera
// keeps publishing: frames go into the channel without the owner thread, the
// restart waits in the owner's queue alone, the streams end, the cameras are
// reloaded, and the server serves again.
TEST(CoordinatorTest, RestartWhileStreamsAreOpenAndTheCameraPublishes) {
  RelayHome relay;
  OwnerLoop loop;
  TLumotra coordinator(loop, ServerLimitsFromEnvironment());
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
  // Nobody serves the loop now, and frames still arrive: each stream gets its next part.
  for (testing::HttpClient& s : streams) {
    s.Data().clear();  // what came before does not count
    EXPECT_TRUE(s.ReadUntil("Content-Length:")) << "no frame while the owner is busy";
  }
  EXPECT_EQ(loop.QueuedWork(), 0u) << "a frame went through the owner thread";
  // The restart answers at once; the restart itself is queued.
  EXPECT_EQ(testing::HttpGet(relay.Port(), "/admin/restart.cgi", "root", kRootPassword).status,
            200);
  EXPECT_EQ(loop.QueuedWork(), 1u);
  // Reloaded cameras are stopped: the restart is done when the camera is.
  const auto until = std::chrono::steady_clock::now() + 30s;
  loop.ServeUntil([&] {
    return (coordinator.Cameras().Count() == 1 && !coordinator.Cameras().Camera(0)->Started()) ||
           std::chrono::steady_clock::now() > until;
  });
  ASSERT_FALSE(coordinator.Cameras().Camera(0)->Started()) << "the restart did not run";
  for (testing::HttpClient& s : streams)
    EXPECT_TRUE(s.ReadToEnd()) << "a stream the restart left open";
  HttpResponse snap;
  WhileServing(loop, [&] { snap = relay.Snapshot(1); });
  EXPECT_EQ(snap.status, 200);
  EXPECT_FALSE(snap.body.empty());
}

// The camera inputs ride on the streaming workers' loops: a running camera
// with viewers adds no thread, its frames reach every viewer, and the
// coordinator lets the workers' loops go before they end.
TEST(CoordinatorTest, CameraInputsRunOnTheStreamingWorkers) {
  RelayHome relay;
  OwnerLoop loop;
  auto coordinator = std::make_unique<TLumotra>(loop, ServerLimitsFromEnvironment());
  const int workers = coordinator->Server().StreamWorkers().Threads();
  std::vector<testing::HttpClient> streams;
  WhileServing(loop, [&] {
    for (int i = 0; i < 4; ++i) {
      streams.emplace_back(relay.Port());
      streams.back().Open("/mjpeg?channel=1&fps=25", "root", kRootPassword);
      streams.back().ReadUntil("Content-Length:");
    }
  });
  ASSERT_TRUE(coordinator->Cameras().Camera(0)->Started());
  for (testing::HttpClient& s : streams) {
    for (int part = 0; part < 3; ++part) {
      s.Data().clear();
      EXPECT_TRUE(s.ReadUntil("Content-Length:")) << "part " << part;
    }
  }
  EXPECT_TRUE(testing::ThreadsNamed("lumotra-camera").empty());
  EXPECT_EQ(static_cast<int>(testing::ThreadsNamed("lumotra-stream").size()), workers);
  coordinator.reset();
  for (testing::HttpClient& s : streams) EXPECT_TRUE(s.ReadToEnd());
  EXPECT_TRUE(testing::ThreadsNamed("lumotra-stream").empty());
}

}  // namespace
}  // namespace lumotra::e2e
