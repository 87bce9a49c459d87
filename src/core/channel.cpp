/*
 * Keeps a channel's latest frame and its settings under two separate locks. StoreFrame builds the
 * new buffer first and swaps it in under the frame's lock, and readers copy the shared pointer
 * under that same lock, so a buffer lives until its last holder drops it. The settings accessors
 * use the recursive lock, which lets IsStale call StaleSeconds while holding it.
 */
#include "core/channel.h"

namespace lumotra {

namespace {
// One shared empty buffer keeps frame_ non-null, so FrameSize can dereference it unchecked.
const TChannel::Frame& EmptyFrame() {
  static const TChannel::Frame empty = std::make_shared<const std::string>();
  return empty;
}
}  // namespace

TChannel::TChannel(NowFn now) : now_(now), frame_(EmptyFrame()) {}

void TChannel::StoreFrame(const char* data, int size) {
  Frame frame = size > 0 ? std::make_shared<const std::string>(data, static_cast<size_t>(size))
                         : EmptyFrame();
  const WallTime time = now_();
  const int64_t ticks = MonotonicMicros();
  {
    TMutexLock lock(frame_mu_);
    // Buffer, time, ticks and sequence change under one lock, so Latest cannot pair a frame with
    // another's stamps.
    frame.swap(frame_);
    frame_time_ = time;
    frame_ticks_ = ticks;
    ++frame_seq_;
  }
  latest_frame_.store(time.time_since_epoch().count(), std::memory_order_relaxed);
  frames_received_.Add();
  // `frame` now holds the replaced one: freed here, outside the lock.
}

TChannel::TLatest TChannel::Latest() const {
  TMutexLock lock(frame_mu_);
  return {frame_, frame_seq_, frame_ticks_};
}

TChannel::Frame TChannel::FrameData() const {
  TMutexLock lock(frame_mu_);
  return frame_;
}

int TChannel::FrameSize() const {
  TMutexLock lock(frame_mu_);
  return static_cast<int>(frame_->size());
}

uint64_t TChannel::FrameSeq() const {
  TMutexLock lock(frame_mu_);
  return frame_seq_;
}

int64_t TChannel::FrameTicks() const {
  TMutexLock lock(frame_mu_);
  return frame_ticks_;
}

WallTime TChannel::FrameTime() const {
  TMutexLock lock(frame_mu_);
  return frame_time_;
}

bool TChannel::Active() const {
  TRecursiveMutexLock lock(mu_);
  return active_;
}

void TChannel::SetActive(bool active) {
  TRecursiveMutexLock lock(mu_);
  active_ = active;
  if (active) activated_at_ = now_();
}

WallTime TChannel::ActivatedAt() const {
  TRecursiveMutexLock lock(mu_);
  return activated_at_;
}

int TChannel::MaxFPS() const {
  TRecursiveMutexLock lock(mu_);
  return max_fps_;
}

void TChannel::SetMaxFPS(int fps) {
  TRecursiveMutexLock lock(mu_);
  max_fps_ = fps;
}

WallTime TChannel::LastAccess() const {
  TRecursiveMutexLock lock(mu_);
  return last_access_;
}

void TChannel::SetLastAccess(WallTime t) {
  TRecursiveMutexLock lock(mu_);
  last_access_ = t;
}

int TChannel::StaleSeconds() const {
  TRecursiveMutexLock lock(mu_);
  return stale_seconds_;
}

bool TChannel::IsStale() const {
  TRecursiveMutexLock lock(mu_);
  // Takes frame_mu_ while mu_ is held; keep that order. Before the first frame FrameTime is the
  // epoch, so the age is huge and the channel counts as stale.
  int64_t age = WholeSecondsBetween(now_(), FrameTime());
  return age >= static_cast<int64_t>(StaleSeconds());
}

}  // namespace lumotra
