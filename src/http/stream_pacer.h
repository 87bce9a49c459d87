// When a stream's next part goes out, and whether it carries a new frame or
// repeats the newest one. Pure (times are passed in, in microseconds of a
// monotonic clock); one stream, used by the worker thread that serves it.
#pragma once

#include <cstdint>

namespace lumotra {

// A new frame goes out when it arrives, as long as the stream's rate allows
// it; the rate is held like a cell-rate limit: each part moves the earliest
// time of the next one on by one period, and a part may go up to half a
// period before that time (so a camera whose frames jitter around the same
// rate never waits), but never sooner. So over any window the stream sends
// at most its rate's share plus two parts, and a camera faster than the stream
// gets evenly spaced parts (one each period, the newest frame each time).
// The grid starts on the camera's beat (a period after the first part's frame
// arrived). A camera within 2 % of the stream's rate keeps it on its beat:
// the grid follows a frame that comes late. For any other camera the grid
// keeps its own time while frames come within half a period of it.
//
// When no new frame has come half a period after a part was due, the newest
// frame is sent again: a browser shows a part only when the next one begins,
// so the repetition keeps the picture current when the camera is slower than
// the stream, and the stream keeps its rate. A part that goes out later than
// that grace (a viewer slow to take the one before) starts the grid anew from
// its own time, which keeps it within half a period of the camera's beat.
//
// A camera at the stream's rate whose frames arrive too early for the grid
// (a first part that went out long after its frame arrived puts the grid
// there) would make every frame wait for good; the pacer then lets one frame
// go by and takes the next one as it arrives, which puts the grid back on the
// camera's beat.
class TStreamPacer {
 public:
  // `fps` is the stream's effective rate (1..100); its first part went out at
  // `first_sent_us` carrying a frame that had arrived at `first_arrival_us`
  // with sequence number `first_seq`.
  TStreamPacer(double fps, int64_t first_sent_us, uint64_t first_seq, int64_t first_arrival_us);

  struct TDecision {
    bool send = false;    // start a part with the newest frame now
    int64_t wake_us = 0;  // otherwise: decide again at this time (or when a frame arrives)
  };
  // The channel's newest frame is `newest_seq`, stored at `newest_arrival_us`;
  // its frames come every `camera_period_us` on average (0: not known yet).
  TDecision Decide(int64_t now_us, uint64_t newest_seq, int64_t newest_arrival_us, int64_t camera_period_us);

  // A part carrying frame `seq` started at `now_us`.
  void Sent(int64_t now_us, uint64_t seq);

  int64_t Period() const { return period_; }

 private:
  int64_t period_;
  int64_t tolerance_;  // how early a new frame may go before its time
  int64_t grace_;      // how long after its time a part waits for a new frame
  int64_t next_;       // the earliest time of the next part, without tolerance
  uint64_t sent_seq_;
  bool same_rate_ = false;   // the camera runs within 2 % of the stream's rate
  uint64_t passed_seq_ = 0;  // a frame let go by to get back on the camera's beat
  int64_t passed_until_ = 0;
};

}  // namespace lumotra
