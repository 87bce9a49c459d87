// One held camera's counters for the metrics and its health (counters->health),
// with its labels: what the camera manager hands out of a camera to readers
// on other threads. Pure data; the counters are atomics, any thread.
#pragma once

#include <memory>

#include "camera/camera_counters.h"

namespace lumotra {

struct TCameraSample {
  int index = 0;    // 1-based position in the manager's list
  int channel = 0;  // its channel when it was added
  std::shared_ptr<const TCameraCounters> counters;
  int id = 0;  // the Cams row it was loaded from (0: added otherwise)
};

}  // namespace lumotra
