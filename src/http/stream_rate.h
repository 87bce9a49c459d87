// The MJPEG stream's frame rate: parsing and clamping. Pure; any thread.
#pragma once

#include <string_view>

namespace lumotra {

// The "fps" parameter as a decimal number ("." as separator, fractions
// allowed); 100 when it is empty or not a finite number.
double ParseFps(std::string_view text);

// The rate a stream runs at: raised to at least 1, lowered to at most 100,
// then to the channel's ceiling; never below 1, so a ceiling below 1 neither
// divides by zero nor streams without pause.
double EffectiveFps(double requested, int max_fps);

}  // namespace lumotra
