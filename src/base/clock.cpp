#include "base/clock.h"

#include <thread>

namespace lumotra {

int64_t WholeSecondsBetween(WallTime a, WallTime b) {
  auto diff = a > b ? a - b : b - a;
  return std::chrono::duration_cast<std::chrono::seconds>(diff).count();
}

void TimerSleep(int ms) {
  if (ms <= 0) return;
  if (ms > 1000) ms = 1000;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t PreciseTicks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t PreciseTickRate() { return 1000000000; }

int64_t MonotonicMicros() { return PreciseTicks() / 1000; }

}  // namespace lumotra
