/*
 * Keeps virtual time as one offset, `now`, added to the wall and steady times taken at
 * construction. A sleeper enters its wake-up in `wakes` and waits on `changed`; the test's calls
 * wait for enough sleepers, move `now` to the earliest wake-up ahead and notify. The woken thread
 * removes its entry and runs on to its next sleep, which lets the next move happen. One mutex
 * guards this state, and real time serves only for hang limits and short re-checks.
 */
#include "support/virtual_clock.h"

#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>

namespace lumotra::testing {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using RealClock = std::chrono::steady_clock;

struct VirtualClock::Source : TTimeSource {
  const WallTime wall0 = WallClock::now();
  const SteadyTime steady0 = std::chrono::steady_clock::now();

  mutable std::mutex mu;
  mutable std::condition_variable changed;  // time moved, a sleeper came or went, or the clock closed
  nanoseconds now{0};                        // guarded by mu
  // A multimap, since several sleepers may share one wake-up; each erases its own entry by
  // iterator.
  std::multimap<nanoseconds, int> wakes;     // guarded by mu: wake-up -> sleeper
  int next_id = 0;                           // guarded by mu
  bool closed = false;                       // guarded by mu
  std::vector<nanoseconds> sleeps;           // guarded by mu

  WallTime WallNow() override {
    std::lock_guard lock(mu);
    return wall0 + std::chrono::duration_cast<WallClock::duration>(now);
  }
  SteadyTime SteadyNow() override {
    std::lock_guard lock(mu);
    return steady0 + now;
  }

  // Sleeps until the clock reaches now + span, or until `ready()` holds
  // (checked every real millisecond); the clock closing ends it too.
  void SleepUnless(nanoseconds span, const std::function<bool()>& ready) {
    std::unique_lock lock(mu);
    // Recorded before the early return, so zero spans and sleeps on a closed clock are listed too.
    sleeps.push_back(span);
    if (closed || span <= nanoseconds(0)) return;
    const nanoseconds wake = now + span;
    auto it = wakes.emplace(wake, next_id++);
    changed.notify_all();
    while (!closed && now < wake) {
      if (ready) {
        // The condition runs without the lock, so other threads can use the clock meanwhile. A
        // notification missed in that gap costs at most the 1 ms wait below, after which the loop
        // looks at `now` again.
        lock.unlock();
        const bool is_ready = ready();
        lock.lock();
        if (is_ready) break;
        changed.wait_for(lock, milliseconds(1));
      } else {
        changed.wait(lock);
      }
    }
    wakes.erase(it);
    changed.notify_all();
  }

  void Sleep(nanoseconds span) override { SleepUnless(span, nullptr); }

  int Poll(pollfd* fds, unsigned long count, milliseconds span) override {
    auto ready = [&] { return poll(fds, count, 0) != 0; };
    // A descriptor that is ready at once adds nothing to `sleeps`. An error from poll counts as
    // ready as well, so it ends the wait and the last poll reports it.
    if (ready()) return poll(fds, count, 0);
    SleepUnless(span, ready);
    return poll(fds, count, 0);
  }

  // Call with mu held. Only wake-ups later than `now` count: a thread already due but not yet run
  // still has its entry, and counting it would let time move on before it acts. At 10 ms with
  // wake-ups at 10, 10 and 25 ms the result is 1.
  int SleepersLocked() const {
    return static_cast<int>(std::distance(wakes.upper_bound(now), wakes.end()));
  }
};

VirtualClock::VirtualClock() : source_(std::make_shared<Source>()) { SetTimeSource(source_); }

VirtualClock::~VirtualClock() {
  // Taken out of use before it closes, so that the sleepers released below find the system's clock
  // when they next ask for the time.
  SetTimeSource(nullptr);
  std::lock_guard lock(source_->mu);
  source_->closed = true;
  source_->changed.notify_all();
}

nanoseconds VirtualClock::Elapsed() const {
  std::lock_guard lock(source_->mu);
  return source_->now;
}

int VirtualClock::Sleepers() const {
  std::lock_guard lock(source_->mu);
  return source_->SleepersLocked();
}

bool VirtualClock::WaitForSleepers(int n, milliseconds limit) const {
  std::unique_lock lock(source_->mu);
  return source_->changed.wait_for(lock, limit, [&] { return source_->SleepersLocked() >= n; });
}

// One thread that sleeps 40 ms over and over, advanced by 100 ms, sees 40 and 80; the last step
// stops at 100 with 20 ms of its third sleep left. On false the clock stays at the last step
// reached. The final move is not followed by a wait, so woken threads may still be running on
// return.
bool VirtualClock::Advance(nanoseconds d, int n) {
  std::unique_lock lock(source_->mu);
  const nanoseconds target = source_->now + d;
  while (source_->now < target) {
    if (!source_->changed.wait_for(lock, kHangGuard, [&] { return source_->SleepersLocked() >= n; }))
      return false;
    const auto first = source_->wakes.upper_bound(source_->now);
    source_->now = std::min(target, first == source_->wakes.end() ? target : first->first);
    source_->changed.notify_all();
  }
  return true;
}

bool VirtualClock::AdvanceToNextWake(int n) {
  std::unique_lock lock(source_->mu);
  if (!source_->changed.wait_for(lock, kHangGuard, [&] { return source_->SleepersLocked() >= n; }))
    return false;
  // Needs n of at least 1: only a counted sleeper guarantees that there is a later wake-up to
  // read.
  source_->now = source_->wakes.upper_bound(source_->now)->first;
  source_->changed.notify_all();
  return true;
}

bool VirtualClock::RunUntil(const std::function<bool()>& done, int n, milliseconds limit) {
  return RunUntil(done, [n] { return n; }, limit);
}

bool VirtualClock::RunUntil(const std::function<bool()>& done, const std::function<int()>& n, milliseconds limit) {
  const auto until = RealClock::now() + limit;
  // `done` and `n` are called without the lock, so they may read this clock themselves.
  while (!done()) {
    if (RealClock::now() >= until) return false;
    // At least one sleeper is required even when `n` gives 0, as the move below reads the earliest
    // wake-up.
    const int wanted = std::max(n(), 1);
    std::unique_lock lock(source_->mu);
    // Re-checks `done` and `n` every real millisecond: what they watch need not touch the clock.
    if (!source_->changed.wait_for(lock, milliseconds(1), [&] { return source_->SleepersLocked() >= wanted; }))
      continue;
    source_->now = source_->wakes.upper_bound(source_->now)->first;
    source_->changed.notify_all();
  }
  return true;
}

bool VirtualClock::RunPausesUntil(const std::function<bool()>& done, nanoseconds longest, milliseconds limit) {
  const auto until = RealClock::now() + limit;
  while (!done()) {
    if (RealClock::now() >= until) return false;
    std::unique_lock lock(source_->mu);
    // With `longest` at 50 ms, a wake-up 20 ms ahead is due, while one 5 s ahead leaves the clock
    // still.
    auto pause_due = [&] {
      const auto first = source_->wakes.upper_bound(source_->now);
      return first != source_->wakes.end() && first->first - source_->now <= longest;
    };
    // Re-checks `done` every real millisecond, as RunUntil does.
    if (!source_->changed.wait_for(lock, milliseconds(1), pause_due)) continue;
    source_->now = source_->wakes.upper_bound(source_->now)->first;
    source_->changed.notify_all();
  }
  return true;
}

std::vector<nanoseconds> VirtualClock::Sleeps() const {
  std::lock_guard lock(source_->mu);
  return source_->sleeps;
}

}  // namespace lumotra::testing
