// THTTPInputThread pulls one camera's MJPEG answer and hands every complete JPEG image
// to the owner thread; it reconnects until told to terminate. It reads the answer as
// HTTP (TCameraAnswerReader), follows up to 3 redirects, answers a Digest challenge,
// and keeps the camera's health (logging each change of state once).
// Threads: constructed, waited for and destroyed on the owner thread; Terminate from any
// thread; the body and the frame sink run on the input thread itself.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/worker_thread.h"
#include "camera/answer_reader.h"
#include "camera/camera_auth.h"
#include "camera/camera_counters.h"
#include "camera/socket_ops.h"

namespace lumotra {

class THTTPInputThread {
 public:
  // Receives one image; the bytes are valid only during the call. It is meant to block
  // until the owner thread has copied them.
  using FrameSink = std::function<void(const char* data, int size)>;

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

  // Starts the thread. `loop` (may be null) is served while the owner waits for the end.
  // The six camera inputs are copied: later changes to the camera do not reach it.
  // `counters` (may be null) must outlive the thread; it counts connections,
  // failures and bytes and keeps the health there. `auth` (may be null) is shared with
  // the camera's PTZ sender. `label` names the camera in log lines (never a password).
  THTTPInputThread(OwnerLoop* loop, FrameSink sink, std::string host, int port, std::string path,
                   std::string user, std::string password,
                   std::chrono::milliseconds receive_wait = kReceiveWait,
                   TCameraCounters* counters = nullptr, std::shared_ptr<TCameraAuth> auth = nullptr,
                   std::string label = {});
  // Terminates and waits for the end.
  ~THTTPInputThread();
  THTTPInputThread(const THTTPInputThread&) = delete;
  THTTPInputThread& operator=(const THTTPInputThread&) = delete;

  void Terminate() { thread_.Terminate(); }
  void WaitFor() { thread_.WaitFor(); }
  // The body ended on its own or after Terminate (a failed request send ends it for good).
  bool Finished() const { return thread_.Finished(); }

 private:
  struct TTarget {
    std::string host;
    int port = 0;
    std::string path;
  };
  // How one attempt (through redirects and authentication rounds) ended.
  struct TEnd {
    TCameraFailure kind = TCameraFailure::kError;
    TCameraReason reason = TCameraReason::kClosed;
    int status = 0;
    std::string scheme;
    int frames = 0;  // images handed over on the last connection
    std::chrono::steady_clock::time_point began;
    bool connect_failed = false;  // no connection was made (the longer pause applies)
  };
  // What one connection's answer came to.
  enum class TOutcome { kFailed, kRedirect, kAuthenticate };

  void Execute();
  TEnd Attempt(bool& connected_before);
  TOutcome Connection(const TTarget& target, TEnd& end, TTarget& next, int& auth_rounds);
  bool Connect(const TTarget& target, TEnd& end);
  void Receive(TEnd& end, bool& open);
  void Report(const TEnd& end);
  void CloseSocket();
  void Pause(std::chrono::milliseconds span);
  bool Terminated() const { return thread_.Terminated(); }

  const FrameSink sink_;
  const TTarget target_;
  const std::string user_;
  const std::string password_;
  const std::chrono::milliseconds receive_wait_;
  TCameraCounters own_counters_;  // used when the camera gives none
  TCameraCounters* const counters_;
  const std::shared_ptr<TCameraAuth> auth_;
  const std::string label_;
  TCameraState logged_ = TCameraState::kStarting;  // the state last written to the log

  int socket_ = -1;
  TCameraAnswerReader reader_;
  WorkerThread thread_;  // last: stopped before the fields its body uses are destroyed
};

}  // namespace lumotra
