// The clocks and pauses every layer uses: wall-clock times for the times a
// person reads (channel times, HTTP dates), a monotonic clock for pacing,
// limits and timers, and the pauses and timed waits of the threads. All of
// them come from one time source: the system's, unless a test installs a
// virtual one (SetTimeSource), so that waits of seconds take no time and a
// test decides when each of them ends.
// Threads: any.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

struct pollfd;
struct epoll_event;

namespace lumotra {

// Wall-clock time, as the channel's times are local date-times.
using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;
// Monotonic time, for periods and deadlines.
using SteadyTime = std::chrono::steady_clock::time_point;

// Age in whole seconds: the absolute difference, fraction dropped. A time in
// the future (clock set back) therefore also has an age.
int64_t WholeSecondsBetween(WallTime a, WallTime b);

WallTime WallNow();
SteadyTime SteadyNow();

// Pauses the calling thread for `ms` milliseconds, clamped to 0..1000.
void TimerSleep(int ms);
// Pauses for `span` in steps of at most 50 ms, returning early once `stop()`
// holds (checked before every step).
void PauseUnless(std::chrono::milliseconds span, const std::function<bool()>& stop);
// poll(2) limited to `span` of this clock: the number of ready descriptors,
// 0 when `span` passed first, -1 on an error (EINTR is retried).
int PollFor(pollfd* fds, unsigned long count, std::chrono::milliseconds span);

// epoll_wait(2) on `epfd` limited to `span` of this clock (negative: no limit):
// the number of events taken into `events` (at most `max`), 0 when `span`
// passed first, -1 on an error (EINTR is retried). With a test's time source a
// limited wait is that source's poll of `epfd`, then the events are taken; an
// unlimited one waits for the descriptors alone, on no clock.
int EpollWaitFor(int epfd, epoll_event* events, int max, std::chrono::milliseconds span);

// A monotonic tick count and its rate per second.
int64_t PreciseTicks();
int64_t PreciseTickRate();

// The same monotonic clock in microseconds (CLOCK_MONOTONIC).
int64_t MonotonicMicros();

// Where the times, pauses and timed waits above come from.
class TTimeSource {
 public:
  virtual ~TTimeSource() = default;
  virtual WallTime WallNow() = 0;
  virtual SteadyTime SteadyNow() = 0;
  virtual void Sleep(std::chrono::nanoseconds span) = 0;
  virtual int Poll(pollfd* fds, unsigned long count, std::chrono::milliseconds span) = 0;
};

// Makes `source` the time source of every thread; null puts the system's
// back. For tests: the program itself never calls it.
void SetTimeSource(std::shared_ptr<TTimeSource> source);

}  // namespace lumotra
