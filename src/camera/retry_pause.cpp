#include "camera/retry_pause.h"

#include <algorithm>

namespace lumotra {

std::chrono::milliseconds TRetryPause::AfterFailure(std::chrono::milliseconds floor) {
  if (failures_ < 100) ++failures_;
  if (failures_ == 1) return floor;
  const int doublings = std::min(failures_ - 2, 16);
  return std::max(floor, std::min(kFirstGrowth * (1 << doublings), kLongest));
}

}  // namespace lumotra
