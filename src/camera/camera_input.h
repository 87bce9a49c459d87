// TCameraInput pulls one camera's MJPEG answer and publishes every complete JPEG
// image into its channel (TFrameSink) from the input thread that cut it; it
// reconnects until told to terminate. It reads the answer as HTTP
// (TCameraAnswerReader), follows up to 3 redirects, answers a Digest challenge,
// and keeps the camera's health (logging each change of state once). It costs
// no thread of its own: a loop of a TCameraInputPool drives it as a state
// machine: resolve → connect (kConnectLimit) → send the request → receive and
// cut (kReceiveWait between reads) → close → retry pause (TRetryPause).
// Threads: constructed, waited for and destroyed on the owner thread;
// Terminate and Finished from any thread; the pull and the sink run on its
// pool loop's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "base/owner_loop.h"
#include "camera/camera_auth.h"
#include "camera/camera_counters.h"
#include "camera/frame_sink.h"
#include "camera/input_pool.h"

namespace lumotra {

// Where and how to pull one camera's video.
struct TCameraSource {
  std::string host;
  int port = 80;
  std::string path = "/";
  std::string user;
  std::string password;
  std::chrono::milliseconds receive_wait{20000};
  std::string label;  // names the camera in log lines (never a password); empty: host:port
};

class TCameraInput {
 public:
  static constexpr std::chrono::milliseconds kReceiveWait{20000};
  static constexpr std::chrono::milliseconds kConnectLimit{5000};
  // Room offered to each read, in the buffer itself: a usual frame takes one read, a
  // larger one several. The buffer settles near twice this (plus an unfinished
  // image), so it stays small.
  static constexpr int kChunk = 64 * 1024;
  // A connection that ends before it delivered this many images, or sooner than
  // kGoodConnection after it began, counts as a failure for the retry pause: a
  // camera that sends a picture per connection is not asked again at once.
  static constexpr int kGoodFrames = 3;
  static constexpr std::chrono::milliseconds kGoodConnection{1000};
  static constexpr int kMaxRedirects = 3;

  // Starts pulling on one of `pool`'s loops. Images go to `sink` (may be null)
  // for `channel`. `loop` (may be null) is served while the owner waits for the
  // end. `counters` (may be null) must outlive the input; it counts
  // connections, failures and bytes and keeps the health there. `auth` (may be
  // null) is shared with the camera's PTZ sender. The source is copied: later
  // changes to the camera do not reach it.
  TCameraInput(TCameraInputPool& pool, OwnerLoop* loop, TFrameSink* sink, int channel,
               TCameraSource source, TCameraCounters* counters = nullptr,
               std::shared_ptr<TCameraAuth> auth = nullptr);
  // Terminates and waits for the end.
  ~TCameraInput();
  TCameraInput(const TCameraInput&) = delete;
  TCameraInput& operator=(const TCameraInput&) = delete;

  // Asks the input to end, without waiting.
  void Terminate();
  // Ends it (as Terminate) and waits until its loop has let it go: nothing is
  // published after this returns.
  void WaitFor();
  // The pull ended on its own (a failed request send ends it for good) or
  // after Terminate.
  bool Finished() const;

  class TJob;

 private:
  struct TRemovalState;
  TCameraInputPool& pool_;
  OwnerLoop* const loop_;
  const std::shared_ptr<TJob> job_;
  const std::shared_ptr<TRemovalState> removal_;
};

}  // namespace lumotra
