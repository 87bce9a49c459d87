// One output channel: its latest frame, enabled flag, frame-rate ceiling and
// the times the HTTP side needs. Threads: camera input threads store frames;
// the owner thread reads LastAccess; request threads and streaming workers read
// frames and stamp LastAccess; the thread that loads channel settings writes
// Active and MaxFPS. Every accessor but the frame's takes the channel's
// recursive lock, so callers may nest them inside an outer Lock/Unlock pair.
// The frame has a lock of its own, taken only for a moment and never while
// waiting for anything: a camera's frame goes in even while another thread
// holds the channel's lock for seconds (the idle scan stopping the channel's
// cameras, which waits for their inputs). The compiler checks both locks
// (base/mutex.h); as its analysis knows no re-entry, the accessors that take
// the recursive lock do not exclude it. The metrics counters are lock-free:
// streams count parts and viewers on any thread without touching a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/counter.h"
#include "base/mutex.h"

namespace lumotra {

class TChannel {
 public:
  // The latest frame: one immutable buffer shared by the channel and every
  // reader that took it, so a reader holds the lock only to copy the pointer.
  using Frame = std::shared_ptr<const std::string>;
  using NowFn = WallTime (*)();

  // `now` is the clock; tests pass their own.
  explicit TChannel(NowFn now = &WallNow);
  TChannel(const TChannel&) = delete;
  TChannel& operator=(const TChannel&) = delete;

  void Lock() const ACQUIRE(mu_) { mu_.Lock(); }
  void Unlock() const RELEASE(mu_) { mu_.Unlock(); }

  // Replaces the frame with a copy of `size` bytes, stamps FrameTime and
  // FrameTicks and counts FrameSeq on. A negative size stores an empty frame.
  // The copy is made before the frame's lock is taken.
  void StoreFrame(const char* data, int size) EXCLUDES(frame_mu_);

  // The frame and its stamps, read together.
  struct TLatest {
    Frame frame;
    uint64_t seq = 0;
    int64_t ticks = 0;
  };
  TLatest Latest() const EXCLUDES(frame_mu_);

  // The current frame (never null; empty before the first StoreFrame). Unlike
  // a raw pointer it stays valid after the lock is released.
  Frame FrameData() const EXCLUDES(frame_mu_);
  int FrameSize() const EXCLUDES(frame_mu_);
  WallTime FrameTime() const EXCLUDES(frame_mu_);
  // How many frames were stored so far (0: none yet); tells a reader whether
  // the frame is one it has already seen.
  uint64_t FrameSeq() const EXCLUDES(frame_mu_);
  // When the frame was stored, on the monotonic clock in microseconds.
  int64_t FrameTicks() const EXCLUDES(frame_mu_);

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

  // --- Metrics: lock-free counters, any thread.
  // A stream of this channel began or ended (viewers now).
  void ViewerJoined() { viewers_.Up(); }
  void ViewerLeft() { viewers_.Down(); }
  // One stream part went out: its header and frame, `bytes` in all.
  void CountPart(uint64_t bytes) {
    parts_sent_.Add();
    bytes_sent_.Add(bytes);
  }
  int64_t Viewers() const { return viewers_.Get(); }
  uint64_t PartsSent() const { return parts_sent_.Get(); }
  uint64_t BytesSent() const { return bytes_sent_.Get(); }
  // Frames stored so far (StoreFrame calls).
  uint64_t FramesReceived() const { return frames_received_.Get(); }
  // FrameTime read without the lock (the idle scan may hold it for seconds
  // while cameras stop); the epoch before the first frame.
  WallTime LatestFrameTime() const {
    return WallTime(WallTime::duration(latest_frame_.load(std::memory_order_relaxed)));
  }

 private:
  friend class ChannelLock;  // names mu_ as the lock it holds
  const std::string name_ = "channel";
  const NowFn now_;
  mutable TRecursiveMutex mu_;
  bool active_ GUARDED_BY(mu_) = true;
  WallTime activated_at_ GUARDED_BY(mu_){};
  mutable TMutex frame_mu_;  // innermost: nothing is locked while it is held
  Frame frame_ GUARDED_BY(frame_mu_);
  WallTime frame_time_ GUARDED_BY(frame_mu_){};
  uint64_t frame_seq_ GUARDED_BY(frame_mu_) = 0;
  int64_t frame_ticks_ GUARDED_BY(frame_mu_) = 0;
  WallTime last_access_ GUARDED_BY(mu_){};
  int max_fps_ GUARDED_BY(mu_) = 30;
  const int stale_seconds_ = 10;
  TGauge viewers_;
  TCounter parts_sent_;
  TCounter bytes_sent_;
  TCounter frames_received_;
  std::atomic<WallTime::rep> latest_frame_{0};  // FrameTime, for lock-free readers
};

// Holds a channel's lock for a scope.
class SCOPED_CAPABILITY ChannelLock {
 public:
  explicit ChannelLock(const TChannel& c) ACQUIRE(c.mu_) : c_(c) { c_.Lock(); }
  ~ChannelLock() RELEASE() { c_.Unlock(); }
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;

 private:
  const TChannel& c_;
};

}  // namespace lumotra
