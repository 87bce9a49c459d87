// How long an input thread waits before its next connection attempt. A camera
// that keeps failing without delivering for a while (a wrong password, a stream
// that breaks at once, one picture per connection) is asked again at once the
// first time, then less and less often, so the relay never floods it; a
// connection that delivered for a while starts afresh.
// Threads: one object belongs to one input thread; pure, no clock of its own.
#pragma once

#include <chrono>

namespace lumotra {

class TRetryPause {
 public:
  static constexpr std::chrono::milliseconds kFirstGrowth{250};
  static constexpr std::chrono::milliseconds kLongest{4000};

  // A connection attempt or connection ended without a frame: the pause before
  // the next attempt. `floor` is the failure's own pause (500 ms after a failed
  // connect, none after a lost connection); the first failure gets just that,
  // later ones at least 250 ms, doubling up to 4 s.
  std::chrono::milliseconds AfterFailure(std::chrono::milliseconds floor);
  // A connection delivered for a while: the next failure counts as the first again.
  void GoodConnection() { failures_ = 0; }

 private:
  int failures_ = 0;
};

}  // namespace lumotra
