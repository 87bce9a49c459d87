// The camera side's threads end promptly when told to, whatever they are
// waiting for: on the virtual clock, the time from the request to the end is
// at most the wait they were in the middle of.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "camera/cam_command.h"
#include "camera/camera_pull.h"
#include "camera/fake_camera.h"
#include "support/virtual_clock.h"

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using testing::BlackHole;
using testing::FakeCamera;
using testing::VirtualClock;

// A camera-side thread as the test drives it.
struct Worker {
  std::function<void()> terminate;
  std::function<void()> wait_for;
  std::function<bool()> finished;  // null where the thread does not tell
  std::shared_ptr<void> keep;      // the object itself
};

Worker Input(const std::string& host, int port) {
  std::shared_ptr<TCameraInput> input = testing::PullCamera(nullptr, host, port, "/video.mjpg");
  return {[input] { input->Terminate(); }, [input] { input->WaitFor(); },
          [input] { return input->Finished(); }, input};
}

Worker Sender(const std::string& url) {
  auto sender = std::make_shared<TCamCommand>(nullptr);
  sender->AddCommand(url);
  return {[sender] { sender->Terminate(); }, [sender] { sender->WaitFor(); }, nullptr, sender};
}

TEST(CameraThreads, TerminationIsSeenPromptlyWhateverTheThreadWaitsFor) {
  BlackHole hole;
  FakeCamera silent([](int fd, FakeCamera& c) { c.Stall(fd); });
  const std::string hole_url = "http://127.0.0.1:" + std::to_string(hole.Port()) + "/lost";
  struct Row {
    const char* what;
    std::function<Worker()> start;
    std::chrono::nanoseconds longest;  // from the request to the end, on the virtual clock
  } rows[] = {
      // An empty label fails without asking a resolver: no query leaves the machine.
      {"input thread retrying a host that does not resolve",
       [] { return Input("no-such-camera..invalid", 80); }, 50ms},  // one step of its retry pause
      {"input thread connecting to a camera that never answers",
       [&] { return Input("127.0.0.1", hole.Port()); }, 50ms},  // one connect poll
      {"input thread waiting for a silent camera",
       [&] { return Input("127.0.0.1", silent.Port()); },
       TCameraInput::kReceiveWait},  // at most the receive wait it is in
      {"PTZ sender connecting to a camera that never answers", [&] { return Sender(hole_url); },
       50ms + 105ms},  // one connect poll, then the pauses that end every command
  };
  for (const Row& r : rows) {
    VirtualClock clock;
    Worker worker = r.start();
    ASSERT_TRUE(clock.WaitForSleepers(1)) << r.what;
    if (worker.finished) {  // it keeps trying while nobody tells it to end
      ASSERT_TRUE(clock.Advance(700ms)) << r.what;
      EXPECT_FALSE(worker.finished()) << r.what;
    }
    const auto asked = clock.Elapsed();
    worker.terminate();
    std::atomic<bool> ended{false};
    auto driver = std::async(std::launch::async,
                             [&] { return clock.RunUntil([&] { return ended.load(); }); });
    worker.wait_for();
    ended = true;
    EXPECT_TRUE(driver.get()) << r.what;
    EXPECT_LE(clock.Elapsed() - asked, r.longest) << r.what;
  }
  EXPECT_EQ(silent.Connections(), 1);
}

}  // namespace
}  // namespace lumotra
