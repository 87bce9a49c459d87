#include "http/stream_pacer.h"

#include <algorithm>
#include <cmath>

namespace lumotra {

TStreamPacer::TStreamPacer(double fps, int64_t first_sent_us, uint64_t first_seq, int64_t first_arrival_us)
    : period_(std::max<int64_t>(1, std::llround(1000000.0 / fps))),
      tolerance_(period_ / 2),
      grace_(period_ / 2),
      sent_seq_(first_seq) {
  // On the camera's beat from the start: the next frame is due a period after
  // the first one arrived. A frame that arrived long ago (a slow camera) would
  // have it repeated at once: then the repeat comes a quarter period after
  // the first part.
  next_ = std::max(first_arrival_us + period_, first_sent_us + period_ / 4 - grace_);
}

TStreamPacer::TDecision TStreamPacer::Decide(int64_t now, uint64_t newest_seq) const {
  // A new frame goes as soon as the rate allows; the newest frame goes again
  // once the part is overdue by the grace.
  const int64_t at = newest_seq != sent_seq_ ? next_ - tolerance_ : next_ + grace_;
  if (now >= at) return {true, 0};
  return {false, at};
}

void TStreamPacer::Sent(int64_t now, uint64_t seq) {
  // The grid stays where it is while parts go within its grace, so a camera
  // a little slower than the stream still gets the stream's rate (with a
  // repeat now and then); a part later than that starts the grid anew.
  next_ = std::max(next_, now - grace_) + period_;
  sent_seq_ = seq;
}

}  // namespace lumotra
