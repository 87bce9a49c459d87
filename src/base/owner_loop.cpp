#include "base/owner_loop.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/thread_check.h"

namespace lumotra {

// Shared between a sender and the owner thread; it outlives whichever gives up first.
struct OwnerLoop::Pending {
  TMutex mu;
  TCondVar cv;
  bool done GUARDED_BY(mu) = false;
  bool ok GUARDED_BY(mu) = false;
};

OwnerLoop::OwnerLoop() : owner_(std::this_thread::get_id()) {}

OwnerLoop::~OwnerLoop() { Shutdown(); }

bool OwnerLoop::Send(Task task) {
  if (IsOwnerThread()) {
    try {
      task();
      return true;
    } catch (...) {
      return false;
    }
  }
  auto pending = std::make_shared<Pending>();
  {
    TMutexLock lock(mu_);
    if (shut_) return false;
    queue_.push_back({[pending, task = std::move(task)] {
                        bool ok = true;
                        try {
                          task();
                        } catch (...) {
                          ok = false;
                        }
                        TMutexLock l(pending->mu);
                        pending->ok = ok;
                        pending->done = true;
                        pending->cv.NotifyAll();
                      },
                      true});
    ++sends_queued_;
  }
  cv_.NotifyAll();
  TMutexLock l(pending->mu);
  pending->cv.Wait(l, [&]() REQUIRES(pending->mu) { return pending->done; });
  return pending->ok;
}

void OwnerLoop::Post(Task task) {
  {
    TMutexLock lock(mu_);
    if (shut_) return;
    queue_.push_back({[task = std::move(task)] {
                        try {
                          task();
                        } catch (...) {
                        }
                      },
                      false});
  }
  cv_.NotifyAll();
}

void OwnerLoop::SetTimer(int id, std::chrono::milliseconds interval, Task task) {
  LUMOTRA_ASSERT_OWNER_THREAD(*this);
  timers_[id] = Timer{interval, SteadyNow() + interval, std::move(task)};
  Wake();
}

void OwnerLoop::KillTimer(int id) {
  LUMOTRA_ASSERT_OWNER_THREAD(*this);
  timers_.erase(id);
}

void OwnerLoop::Quit() {
  {
    TMutexLock lock(mu_);
    quit_ = true;
  }
  cv_.NotifyAll();
}

void OwnerLoop::Wake() {
  {
    TMutexLock lock(mu_);
    ++wakes_;
  }
  cv_.NotifyAll();
}

size_t OwnerLoop::QueuedWork() const {
  TMutexLock lock(mu_);
  return queue_.size();
}

void OwnerLoop::Run() {
  LUMOTRA_ASSERT_OWNER_THREAD(*this);
  for (;;) {
    {
      TMutexLock lock(mu_);
      if (quit_) {
        quit_ = false;
        return;
      }
    }
    ServeOnce(NextTimerDue());
  }
}

void OwnerLoop::ServeUntil(const std::function<bool()>& done) {
  LUMOTRA_ASSERT_OWNER_THREAD(*this);
  while (!done()) ServeOnce(std::min(NextTimerDue(), Clock::now() + std::chrono::milliseconds(50)));
}

void OwnerLoop::WaitServingSends(const std::function<bool()>& done, Clock::time_point deadline) {
  LUMOTRA_ASSERT_OWNER_THREAD(*this);
  ++wait_depth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{wait_depth_};
  while (!done() && Clock::now() < deadline)
    ServeOnce(std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
}

bool OwnerLoop::HasWork() const { return wait_depth_ > 0 ? sends_queued_ > 0 : !queue_.empty(); }

// Timers run on the clock of base/clock.h (a test may move it); the wait for
// the next one is on the system's.
OwnerLoop::Clock::time_point OwnerLoop::NextTimerDue() const {
  const auto now = SteadyNow();
  Clock::duration left = std::chrono::hours(1);
  for (const auto& [id, t] : timers_) left = std::min(left, t.due - now);
  return Clock::now() + left;
}

void OwnerLoop::ServeOnce(Clock::time_point deadline) {
  const bool sends_only = wait_depth_ > 0;
  size_t queued;
  {
    TMutexLock lock(mu_);
    unsigned wakes = wakes_;
    // A Quit is for Run: a wait inside it goes on until its own end.
    cv_.WaitUntil(lock, deadline, [&]() REQUIRES(mu_) {
      return HasWork() || (quit_ && !sends_only) || wakes_ != wakes;
    });
    queued = sends_only ? static_cast<size_t>(sends_queued_) : queue_.size();
  }
  // One task at a time, each taken from the queue just before it runs: a
  // task that serves the loop while it waits (a stop waiting for a camera
  // thread) must find the tasks queued behind it, among them that thread's
  // pending send. At most the tasks queued now, so the timers get their turn.
  // Inside a wait only the sends are taken; the posts keep their places.
  for (size_t i = 0; i < queued; ++i) {
    Task task;
    {
      TMutexLock lock(mu_);
      auto it = queue_.begin();
      if (sends_only) it = std::find_if(it, queue_.end(), [](const Queued& q) { return q.send; });
      if (it == queue_.end()) break;
      task = std::move(it->task);
      sends_queued_ -= it->send;
      queue_.erase(it);
    }
    task();
  }
  if (sends_only) return;

  // Timers: a task may add or kill timers, so look each one up again.
  auto now = SteadyNow();
  std::vector<int> due;
  for (const auto& [id, t] : timers_)
    if (t.due <= now) due.push_back(id);
  for (int id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    it->second.due = now + it->second.interval;
    Task task = it->second.task;  // the task may replace or kill its own timer
    try {
      task();
    } catch (...) {
    }
  }
}

void OwnerLoop::Shutdown() {
  LUMOTRA_ASSERT_OWNER_THREAD(*this);
  std::deque<Queued> dropped;
  {
    TMutexLock lock(mu_);
    shut_ = true;
    dropped.swap(queue_);
    sends_queued_ = 0;
  }
  // A sender may still wait on queued work: serve it rather than strand it.
  for (auto& q : dropped) q.task();
}

}  // namespace lumotra
