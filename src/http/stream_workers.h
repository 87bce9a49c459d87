// The streaming workers: a few threads (one per core) that own the open MJPEG
// streams once their header and first part are out, so the number of viewers
// does not set the number of threads. Each worker waits on epoll for its
// sockets, for new streams and for new frames of the channels it serves;
// when a stream's pacer allows, it starts a part: the part header and the
// channel's shared frame buffer in one gathered write, no copy per viewer. A
// viewer that is slow keeps one part in flight and then gets the newest frame.
// A stream ends as the stream handler's loop ended it: on a stale channel
// (after a 500 ms pause), a client that leaves, a write that fails or makes
// no progress within the limit (one error line, 500 ms pause), a server stop.
// Each worker also carries one guest loop (TLoopHosts: the camera inputs),
// so a frame cut on a worker goes out to that worker's streams in the same
// pass, without a wake-up; a channel's streams are kept on the worker its
// frames arrive on where the load allows.
// Threads: construction and destruction on the server's owner thread; Adopt
// on connection threads; FrameStored on the frame-delivering thread (a worker
// or another); Host and Unhost on the guests' owner; Streams on any thread;
// everything else on the workers' own threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/loop_guest.h"
#include "core/channel_table.h"
#include "http/http_message.h"

namespace lumotra {

// A stream whose header and first part went out on its connection thread.
struct TStreamHandOver {
  std::unique_ptr<THandedSocket> socket;
  TChannel* channel = nullptr;
  int channel_number = 0;
  double fps = 1;
  // The first part: the frame it carried and when it went out.
  uint64_t first_seq = 0;
  int64_t first_arrival_us = 0;
  int64_t first_sent_us = 0;
};

class TStreamWorkers final : public TFrameListener, public TLoopHosts {
 public:
  // Logs one error line for a stream that ends on a failed write.
  using ErrorFn = std::function<void(const std::string& message)>;

  // `threads` <= 0: one per core. The threads start at once.
  TStreamWorkers(int threads, ErrorFn report_error);
  // Closes every stream still open and ends the threads. Every guest must
  // have been let go first.
  ~TStreamWorkers();
  TStreamWorkers(const TStreamWorkers&) = delete;
  TStreamWorkers& operator=(const TStreamWorkers&) = delete;

  // Takes the stream over; the worker with the fewest streams gets it.
  void Adopt(TStreamHandOver stream);
  // A new frame is in `channel`: wakes the workers that serve it (the
  // calling worker serves its own streams after its guest's round).
  void FrameStored(int channel) override;

  // TLoopHosts: one guest per worker.
  int Hosts() const override { return Threads(); }
  void Host(int index, TLoopGuest& guest) override;
  void Unhost(int index) override;

  int Threads() const { return static_cast<int>(workers_.size()); }
  // Streams open now, over all workers.
  int Streams() const;

  class Worker;

 private:
  const ErrorFn report_error_;  // the workers use it until they end
  std::vector<std::unique_ptr<Worker>> workers_;
  // The worker each channel's frames last arrived on, -1 for none yet.
  std::array<std::atomic<int>, TChannelTable::kChannelCount + 1> home_;
};

}  // namespace lumotra
