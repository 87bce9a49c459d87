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

// Microseconds to wait after a part: the period less the time already spent
// on this part, rounded to nearest (ties to even), never negative.
int64_t PartDelayMicros(double fps, int64_t elapsed_micros);

}  // namespace lumotra
