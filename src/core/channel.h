// One output channel: its latest frame, enabled flag, frame-rate ceiling and
// the times the HTTP side needs. Threads: the owner thread stores frames and
// reads LastAccess; request threads read frames and stamp LastAccess; the
// thread that loads channel settings writes Active and MaxFPS. Every accessor
// takes the channel's recursive lock, so callers may nest them inside an outer
// Lock/Unlock pair.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/clock.h"

namespace lumotra {

class TChannel {
 public:
  // The latest frame: one immutable buffer shared by the channel and every
  // reader that took it, so a reader holds the lock only to copy the pointer.
  using Frame = std::shared_ptr<const std::string>;
  using NowFn = WallTime (*)();

  // `now` is the clock; tests pass their own.
  explicit TChannel(NowFn now = &WallClock::now);
  TChannel(const TChannel&) = delete;
  TChannel& operator=(const TChannel&) = delete;

  void Lock() const { mu_.lock(); }
  void Unlock() const { mu_.unlock(); }

  // Caller holds the lock. Replaces the frame with a copy of `size` bytes,
  // stamps FrameTime and FrameTicks and counts FrameSeq on. A negative size
  // stores an empty frame.
  void StoreFrame(const char* data, int size);

  // The current frame (never null; empty before the first StoreFrame). Unlike
  // a raw pointer it stays valid after the lock is released.
  Frame FrameData() const;
  int FrameSize() const;
  WallTime FrameTime() const;
  // How many frames were stored so far (0: none yet); tells a reader whether
  // the frame is one it has already seen.
  uint64_t FrameSeq() const;
  // When the frame was stored, on the monotonic clock in microseconds.
  int64_t FrameTicks() const;

  bool Active() const;
  // Setting true also stamps ActivatedAt, even when it was true already.
  void SetActive(bool active);
  WallTime ActivatedAt() const;

  int MaxFPS() const;
  void SetMaxFPS(int fps);

  WallTime LastAccess() const;
  void SetLastAccess(WallTime t);

  int StaleSeconds() const;
  // The latest frame is StaleSeconds or more whole seconds old (or absent).
  bool IsStale() const;

  const std::string& Name() const { return name_; }
  WallTime Now() const { return now_(); }

 private:
  const std::string name_ = "channel";
  const NowFn now_;
  mutable std::recursive_mutex mu_;
  bool active_ = true;
  Frame frame_;
  WallTime activated_at_{};
  WallTime frame_time_{};
  uint64_t frame_seq_ = 0;
  int64_t frame_ticks_ = 0;
  WallTime last_access_{};
  int max_fps_ = 30;
  const int stale_seconds_ = 10;
};

// Holds a channel's lock for a scope.
class ChannelLock {
 public:
  explicit ChannelLock(const TChannel& c) : c_(c) { c_.Lock(); }
  ~ChannelLock() { c_.Unlock(); }
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;

 private:
  const TChannel& c_;
};

}  // namespace lumotra
