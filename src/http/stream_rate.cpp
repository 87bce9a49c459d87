/*
 * Turns the requested rate text into a number, then bounds it for streaming.
 */
#include "http/stream_rate.h"

#include <charconv>
#include <cmath>

namespace lumotra {

double ParseFps(std::string_view text) {
  // from_chars rejects a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text also fails: "25x" gives 100.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return 100.0;
  return value;
}

double EffectiveFps(double fps, int max_fps) {
  // Negated so that NaN also becomes 1.
  if (!(fps >= 1.0)) fps = 1.0;
  if (fps > 100.0) fps = 100.0;
  if (max_fps < fps) fps = max_fps;
  if (fps < 1.0) fps = 1.0;
  return fps;
}

}  // namespace lumotra
