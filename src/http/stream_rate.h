// The MJPEG stream's frame rate and pacing arithmetic. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumotra {

// The "fps" parameter as a decimal number ("." as separator, fractions
// allowed); 100 when it is empty or not a finite number.
double ParseFps(std::string_view text);

// The rate a stream runs at: raised to at least 1, lowered to at most 100,
// then to the channel's ceiling; never below 1, so a ceiling below 1 neither
// divides by zero nor streams without pause.
double EffectiveFps(double requested, int max_fps);

// Paces a stream's parts at 1/fps. Each wait is measured from when the part
// was due, not from when the previous wait ended, so neither the millisecond
// granularity of the sleep nor its overshoot accumulates: a 25 fps stream
// delivers 25 parts a second, not 25.5, and a 100 fps stream never exceeds
// its channel's ceiling. A stream that falls behind (sending took longer than
// a period) goes on from now instead of sending a burst to catch up.
class TStreamPacer {
 public:
  TStreamPacer(double fps, int64_t now_micros)
      : period_(1000000.0 / fps), due_(static_cast<double>(now_micros)) {}
  // Called after a part went out: the whole milliseconds to sleep before the
  // next one (0 when it is already due).
  int SleepMillis(int64_t now_micros);

 private:
  double period_;
  double due_;  // when the part just sent was due, in microseconds
};

}  // namespace lumotra
