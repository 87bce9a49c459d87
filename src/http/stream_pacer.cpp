#include "http/stream_pacer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

TStreamPacer::TDecision TStreamPacer::Decide(int64_t now, uint64_t newest_seq, int64_t newest_arrival,
                                             int64_t camera_period) {
  const bool fresh = newest_seq != sent_seq_;
  same_rate_ = camera_period > 0 && std::llabs(camera_period - period_) * 50 <= period_;
  if (fresh && newest_seq != passed_seq_) {
    // A new frame goes as soon as the rate allows.
    const int64_t allowed = next_ - tolerance_;
    if (now >= allowed) return {true, 0};
    // It would wait. A camera at the stream's own rate (within 2 %) brings
    // its next frame about a period after this one, when the grid allows it:
    // let this one go by and take that one on arrival, unless the wait is short.
    if (!same_rate_ || allowed - newest_arrival <= period_ / 16) return {false, allowed};
    passed_seq_ = newest_seq;
    passed_until_ = newest_arrival + camera_period + grace_;
  }
  // Nothing new may go yet: the newest frame goes (again) once the part is
  // overdue by the grace; a frame let go by goes once its successor is overdue.
  int64_t at = next_ + grace_;
  if (fresh) at = std::max(at, passed_until_);
  if (now >= at) return {true, 0};
  return {false, at};
}

void TStreamPacer::Sent(int64_t now, uint64_t seq) {
  if (same_rate_ && seq != sent_seq_) {
    // A camera at the stream's rate sets the beat: the grid follows a frame
    // that comes late (never moving earlier).
    next_ = std::max(next_, now) + period_;
  } else {
    // Otherwise the grid stays where it is while parts go within its grace,
    // so a slower camera still gets the stream's rate (with repeats); a part
    // later than that starts the grid anew.
    next_ = std::max(next_, now - grace_) + period_;
  }
  sent_seq_ = seq;
  passed_seq_ = 0;
}

}  // namespace lumotra
