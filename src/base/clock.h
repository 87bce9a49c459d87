// The clocks and pauses every layer uses: wall-clock times for the times a
// person reads (channel times, HTTP dates), a monotonic tick count for pacing.
// Threads: any (pure functions over the system clocks).
#pragma once

#include <chrono>
#include <cstdint>

namespace lumotra {

// Wall-clock time, as the channel's times are local date-times.
using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;

// Age in whole seconds: the absolute difference, fraction dropped. A time in
// the future (clock set back) therefore also has an age.
int64_t WholeSecondsBetween(WallTime a, WallTime b);

// Pauses the calling thread for `ms` milliseconds, clamped to 0..1000.
void TimerSleep(int ms);

// A monotonic tick count and its rate per second.
int64_t PreciseTicks();
int64_t PreciseTickRate();

// The same monotonic clock in microseconds (CLOCK_MONOTONIC).
int64_t MonotonicMicros();

}  // namespace lumotra
