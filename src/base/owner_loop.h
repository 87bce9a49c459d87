// The owner thread's work queue: synchronous Send, queued Post, periodic timers.
// Threads: constructed on the owner thread, which alone may call Run, ServeUntil,
// WaitServingSends, SetTimer and KillTimer; Send, Post, Quit, Wake and
// QueuedWork may be called from any thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "base/mutex.h"

namespace lumotra {

class OwnerLoop {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  OwnerLoop();
  ~OwnerLoop();
  OwnerLoop(const OwnerLoop&) = delete;
  OwnerLoop& operator=(const OwnerLoop&) = delete;

  bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

  // Runs `task` on the owner thread and waits until it has run. Called on the
  // owner thread it runs at once. Returns false when the task threw (the
  // exception is swallowed: it must reach neither the loop nor the sender) or
  // when the loop was shut down before running it.
  bool Send(Task task) EXCLUDES(mu_);

  // Queues `task` for the owner thread and returns at once.
  void Post(Task task) EXCLUDES(mu_);

  // Calls `task` on the owner thread every `interval`, starting one interval
  // from now on the clock of base/clock.h. A second SetTimer with the same id
  // replaces the first.
  void SetTimer(int id, std::chrono::milliseconds interval, Task task) EXCLUDES(mu_);
  void KillTimer(int id);

  // Serves sends, posts and timers until Quit.
  void Run() EXCLUDES(mu_);
  // Makes Run return; any thread. Work queued before is still served by a later ServeUntil.
  void Quit() EXCLUDES(mu_);

  // Serves sends, posts and timers until `done()` holds. Whoever makes `done`
  // true from another thread must call Wake afterwards. Inside a
  // WaitServingSends it serves only sends, like the wait around it.
  void ServeUntil(const std::function<bool()>& done) EXCLUDES(mu_);
  void Wake() EXCLUDES(mu_);

  // The owner thread's wait for another thread: serves only the synchronous
  // hand-offs (a thread blocked in Send must be able to finish) until `done()`
  // holds or `deadline` passes. Posted tasks and timers stay queued and run
  // after the wait, in order: work that restarts or frees what the waiting
  // code is in the middle of must never run inside it. Wake as for ServeUntil.
  void WaitServingSends(const std::function<bool()>& done,
                        Clock::time_point deadline = Clock::time_point::max()) EXCLUDES(mu_);

  // Sends and posts queued and not yet served; any thread. A test waits on it
  // to know that a worker is blocked in its hand-off.
  size_t QueuedWork() const EXCLUDES(mu_);

  // Runs the work still queued, then makes every later Send return false and
  // every later Post a no-op. Owner thread, at the very end of the loop's life.
  void Shutdown() EXCLUDES(mu_);

 private:
  struct Pending;
  struct Queued {
    Task task;
    bool send;  // a synchronous hand-off, served also inside a wait
  };
  struct Timer {
    std::chrono::milliseconds interval;
    Clock::time_point due;
    Task task;
  };

  // Runs what is queued and what timers are due (only the sends while a
  // WaitServingSends is under way); waits at most until `deadline` when there
  // is nothing to do. Returns after one round.
  void ServeOnce(Clock::time_point deadline) EXCLUDES(mu_);
  bool HasWork() const REQUIRES(mu_);
  Clock::time_point NextTimerDue() const;

  const std::thread::id owner_;
  mutable TMutex mu_;
  TCondVar cv_;
  std::deque<Queued> queue_ GUARDED_BY(mu_);
  int sends_queued_ GUARDED_BY(mu_) = 0;
  int wait_depth_ = 0;  // owner thread only: nested WaitServingSends
  bool quit_ GUARDED_BY(mu_) = false;
  bool shut_ GUARDED_BY(mu_) = false;
  unsigned wakes_ GUARDED_BY(mu_) = 0;
  std::map<int, Timer> timers_;  // owner thread only
};

}  // namespace lumotra
