#include "base/owner_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/thread_check.h"
#include "base/worker_thread.h"
#include "support/virtual_clock.h"
#include "support/wait.h"

namespace lumotra {
namespace {

TEST(OwnerLoop, SendRunsOnOwnerThreadAndWaits) {
  OwnerLoop loop;
  std::thread::id ran_on;
  std::thread worker([&] {
    EXPECT_TRUE(loop.Send([&] { ran_on = std::this_thread::get_id(); }));
    loop.Quit();
  });
  loop.Run();
  worker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(OwnerLoop, ExceptionInSendReachesNeitherLoopNorSender) {
  OwnerLoop loop;
  bool result = true;
  std::thread worker([&] {
    result = loop.Send([] { throw std::runtime_error("boom"); });
    loop.Quit();
  });
  loop.Run();
  worker.join();
  EXPECT_FALSE(result);
}

TEST(OwnerLoop, PostIsQueuedInOrder) {
  OwnerLoop loop;
  std::vector<int> order;
  loop.Post([&] { order.push_back(1); });
  loop.Post([&] { order.push_back(2); });
  loop.Post([&] { loop.Quit(); });
  loop.Run();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// On the virtual clock, moved a millisecond at a time with one pass of the
// loop after each step: a 5 ms timer ticks at 5, 10 and 15 ms, never
// earlier, never twice, never skipped.
TEST(OwnerLoop, TimerTicksOncePerPeriodOnTime) {
  testing::VirtualClock clock;
  OwnerLoop loop;
  std::vector<std::chrono::nanoseconds> at;
  loop.SetTimer(1000, std::chrono::milliseconds(5), [&] { at.push_back(clock.Elapsed()); });
  for (int step = 1; step <= 17; ++step) {
    ASSERT_TRUE(clock.Advance(std::chrono::milliseconds(1), 0));
    loop.Post([&] { loop.Quit(); });
    loop.Run();  // the posted quit, then the timers due now
  }
  using std::chrono::milliseconds;
  EXPECT_EQ(at, (std::vector<std::chrono::nanoseconds>{milliseconds(5), milliseconds(10),
                                                       milliseconds(15)}));
}

// A worker blocked in a synchronous send while the owner waits for it to end
// must finish: the owner keeps serving while it waits.
TEST(WorkerThread, WaitForServesSendsOfTheAwaitedWorker) {
  OwnerLoop loop;
  std::atomic<int> delivered{0};
  {
    WorkerThread worker(&loop);
    worker.Start([&] {
      while (!worker.Terminated()) loop.Send([&] { ++delivered; });
      loop.Send([&] { ++delivered; });  // one more after the termination request
    });
    while (delivered.load() < 3) loop.ServeUntil([&] { return delivered.load() >= 3; });
    worker.Terminate();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
  }
  EXPECT_GE(delivered.load(), 4);
}

// The owner's wait for a worker serves the worker's sends only; posted tasks
// and timers that came meanwhile run after the wait, in their order.
TEST(WorkerThread, WaitForLeavesPostsAndTimersForAfterTheWait) {
  testing::VirtualClock clock;  // the loop's timers run on it
  OwnerLoop loop;
  std::vector<std::string> ran;
  loop.Post([&] { ran.push_back("post 1"); });
  loop.SetTimer(7, std::chrono::milliseconds(1), [&] {
    ran.push_back("tick");
    loop.KillTimer(7);
  });
  WorkerThread worker(&loop);
  worker.Start([&] {
    ASSERT_TRUE(clock.Advance(std::chrono::milliseconds(1), 0));  // the tick is due from now on
    loop.Post([&] { ran.push_back("post 2"); });
    loop.Send([&] { ran.push_back("send"); });
  });
  worker.WaitFor();
  EXPECT_EQ(ran, (std::vector<std::string>{"send"}));
  loop.Post([&] { loop.Quit(); });
  loop.Run();
  EXPECT_EQ(ran, (std::vector<std::string>{"send", "post 1", "post 2", "tick"}));
}

TEST(OwnerLoop, WaitServingSendsEndsAtItsDeadlineAndIgnoresQuit) {
  OwnerLoop loop;
  loop.Quit();  // meant for Run: the wait neither ends on it nor spins
  const auto start = OwnerLoop::Clock::now();
  loop.WaitServingSends([] { return false; }, start + std::chrono::milliseconds(120));
  EXPECT_GE(OwnerLoop::Clock::now() - start, std::chrono::milliseconds(120));
}

// A task that waits for a worker, serving the loop meanwhile, while that
// worker's synchronous send already sits in the queue behind it (a restart
// stopping a camera whose frame arrived just before): the nested serving must
// reach the send, or neither ever finishes. Both ways of serving nested.
TEST(OwnerLoop, NestedServingReachesTasksQueuedBehindTheRunningOne) {
  for (bool sends_only : {false, true}) {
    OwnerLoop loop;
    std::atomic<bool> sent{false};
    bool reached = false;
    loop.Post([&] {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      auto done = [&] { return sent.load() || std::chrono::steady_clock::now() > limit; };
      if (sends_only)
        loop.WaitServingSends(done, limit);
      else
        loop.ServeUntil(done);
      reached = sent.load();
      loop.Quit();
    });
    std::thread sender([&] {
      loop.Send([] {});
      sent = true;
      loop.Wake();
    });
    // Both queued before the owner serves.
    ASSERT_TRUE(testing::Eventually([&] { return loop.QueuedWork() == 2; }));
    loop.Run();
    sender.join();
    EXPECT_TRUE(reached) << (sends_only ? "WaitServingSends" : "ServeUntil");
  }
}

TEST(OwnerLoop, SendAfterShutdownFailsInsteadOfHanging) {
  OwnerLoop loop;
  loop.Shutdown();
  bool result = true;
  std::thread worker([&] { result = loop.Send([] {}); });
  worker.join();
  EXPECT_FALSE(result);
}

TEST(OwnerLoopDeathTest, OwnerOnlyMethodsAbortOnAnotherThread) {
  // A build kind, not a missing program: release builds leave the checks out.
  if (!kThreadChecks)
    GTEST_SKIP() << "owner-thread checks are compiled into debug and sanitizer builds only";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OwnerLoop loop;
  EXPECT_DEATH(std::thread([&] { loop.KillTimer(1); }).join(), "KillTimer called off its owner thread");
  EXPECT_DEATH(std::thread([&] { loop.ServeUntil([] { return true; }); }).join(),
               "ServeUntil called off its owner thread");
}

}  // namespace
}  // namespace lumotra
