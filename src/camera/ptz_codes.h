// PTZ command codes carried from a request to a camera.
// Threads: constants, any thread.
#pragma once

#include <cstdint>

namespace lumotra {

enum TPTZCode : uint8_t {
  kPTZLeft = 0,
  kPTZLeftStop = 1,
  kPTZRight = 2,
  kPTZRightStop = 3,
  kPTZUp = 4,
  kPTZUpStop = 5,
  kPTZDown = 6,
  kPTZDownStop = 7,
  kPTZZoomTele = 8,
  kPTZZoomTeleStop = 9,
  kPTZZoomWide = 10,
  kPTZZoomWideStop = 11,
  kPTZHome = 12,
  kPTZMoveTo = 13,    // Arg1 = x, Arg2 = y
  kPTZGotoPreset = 14,  // Arg1 = preset number
  // 15..255 carry no path: the URL ends after the port.
};

}  // namespace lumotra
