// Reads the demo camera's stamp from the first bytes of a JPEG: a comment
// segment "lumotra-democam steady_us=<CLOCK_MONOTONIC µs> real_us=<...>
// frame=<n>" right after the start marker (and the JFIF segment). Pure.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumotra::bench {

struct TCameraStamp {
  int64_t steady_us = 0;  // when the camera took the frame, CLOCK_MONOTONIC
  int64_t frame = 0;      // the camera's frame counter, from 1
};

// False when `head` holds no complete stamp.
bool ParseCameraStamp(std::string_view head, TCameraStamp* stamp);

// The bytes of a JPEG the stamp is sure to lie within.
constexpr size_t kCameraStampHead = 160;

// CLOCK_MONOTONIC in microseconds, the clock of the stamp.
int64_t MonotonicMicros();

}  // namespace lumotra::bench
