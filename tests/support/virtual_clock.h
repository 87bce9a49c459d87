// A virtual clock for the code under test (the time source of base/clock.h):
// it stands still until the test moves it, and a pause or timed wait on it
// lasts until the test has moved it far enough. Waits of seconds take no
// time, and the test decides the moment each of them ends, so it can check
// what happens before and after without watching the wall clock.
// A timed wait for a descriptor (PollFor) still returns as soon as the
// descriptor is ready: only its time limit is virtual.
// Threads: the code under test sleeps on it from any thread; the test thread
// constructs it, moves it and destroys it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"

namespace lumotra::testing {

class VirtualClock {
 public:
  // Longest real wait for the code under test to reach a pause: a guard
  // against a hang, never what decides a test.
  static constexpr std::chrono::milliseconds kHangGuard{30000};

  // Installs the clock for every thread, standing at the system's present.
  VirtualClock();
  // The system's clock again; every thread asleep on this one returns at once.
  ~VirtualClock();
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  // How far the clock has been moved.
  std::chrono::nanoseconds Elapsed() const;
  // Threads asleep on the clock now (their wake-up still ahead).
  int Sleepers() const;
  // Waits until at least `n` threads sleep on the clock; false after `limit`.
  bool WaitForSleepers(int n, std::chrono::milliseconds limit = kHangGuard) const;
  // Moves the clock forward by `d`, one wake-up at a time. Before each move it
  // waits until `n` threads sleep (every thread that is to run has reached its
  // next pause), so each of them sees every moment it asked for. False when
  // they did not within the hang guard.
  bool Advance(std::chrono::nanoseconds d, int n = 1);
  // Waits until `n` threads sleep, then moves to the earliest wake-up among
  // them; false when they did not sleep within the hang guard.
  bool AdvanceToNextWake(int n = 1);
  // Moves to the earliest wake-up whenever `n` threads sleep, until `done()`
  // holds; false after `limit` of real time.
  bool RunUntil(const std::function<bool()>& done, int n = 1, std::chrono::milliseconds limit = kHangGuard);
  // The same for a number of threads that changes (threads that end).
  bool RunUntil(const std::function<bool()>& done, const std::function<int()>& n,
                std::chrono::milliseconds limit = kHangGuard);
  // Moves time through pauses only: to the earliest wake-up whenever a thread
  // sleeps and that wake-up is at most `longest` ahead; a longer timed wait (a
  // receive wait) then ends only by what it waits for. Until `done()` holds;
  // false after `limit` of real time.
  bool RunPausesUntil(const std::function<bool()>& done, std::chrono::nanoseconds longest = std::chrono::milliseconds(50),
                      std::chrono::milliseconds limit = kHangGuard);
  // Every sleep asked for so far, in order (a timed wait's steps included).
  std::vector<std::chrono::nanoseconds> Sleeps() const;

  struct Source;

 private:
  std::shared_ptr<Source> source_;
};

}  // namespace lumotra::testing
