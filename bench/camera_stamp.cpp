#include "camera_stamp.h"

#include <time.h>

namespace lumotra::bench {
namespace {

// The decimal number after `key` in the complete comment `text`; false when
// absent or empty.
bool Number(std::string_view text, std::string_view key, int64_t* out) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  at += key.size();
  int64_t v = 0;
  size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 18; ++at, ++digits)
    v = v * 10 + (text[at] - '0');
  *out = v;
  return digits > 0;
}

}  // namespace

bool ParseCameraStamp(std::string_view head, TCameraStamp* stamp) {
  // FF FE, two length bytes, then the text.
  const size_t tag = head.find("lumotra-democam ");
  if (tag == std::string_view::npos || tag < 4) return false;
  if (uint8_t(head[tag - 4]) != 0xFF || uint8_t(head[tag - 3]) != 0xFE) return false;
  // The segment's length counts its two length bytes; the whole text must be
  // there, or a number cut short would read as a smaller one.
  const size_t length = size_t(uint8_t(head[tag - 2])) << 8 | uint8_t(head[tag - 1]);
  if (length < 2 || tag + length - 2 > head.size()) return false;
  const std::string_view text = head.substr(tag, length - 2);
  TCameraStamp s;
  if (!Number(text, "steady_us=", &s.steady_us) || !Number(text, "frame=", &s.frame)) return false;
  *stamp = s;
  return true;
}

int64_t MonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace lumotra::bench
