// THTTPInputThread pulls one camera's MJPEG answer and hands every complete JPEG image
// to the owner thread; it reconnects until told to terminate.
// Threads: constructed, waited for and destroyed on the owner thread; Terminate from any
// thread; the body and the frame sink run on the input thread itself.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "camera/camera_counters.h"
#include "camera/frame_cutter.h"
#include "camera/socket_ops.h"
#include "base/worker_thread.h"

namespace lumotra {

class THTTPInputThread {
 public:
  // Receives one image; the bytes are valid only during the call. It is meant to block
  // until the owner thread has copied them.
  using FrameSink = std::function<void(const char* data, int size)>;

  static constexpr std::chrono::milliseconds kReceiveWait{20000};
  // Room offered to each read, in the buffer itself: a usual frame takes one read, a
  // larger one several. The buffer settles near twice this (plus an unfinished
  // image), so it stays small.
  static constexpr int kChunk = 64 * 1024;

  // Starts the thread. `loop` (may be null) is served while the owner waits for the end.
  // The six camera inputs are copied: later changes to the camera do not reach it.
  // `counters` (may be null) must outlive the thread; it counts connections,
  // failures and bytes there.
  THTTPInputThread(OwnerLoop* loop, FrameSink sink, std::string host, int port,
                   std::string path, std::string user, std::string password,
                   std::chrono::milliseconds receive_wait = kReceiveWait,
                   TCameraCounters* counters = nullptr);
  // Terminates and waits for the end.
  ~THTTPInputThread();
  THTTPInputThread(const THTTPInputThread&) = delete;
  THTTPInputThread& operator=(const THTTPInputThread&) = delete;

  void Terminate() { thread_.Terminate(); }
  void WaitFor() { thread_.WaitFor(); }
  // The body ended on its own or after Terminate (a failed request send ends it for good).
  bool Finished() const { return thread_.Finished(); }

 private:
  void Execute();
  void PrepareRequest();
  bool ConnectSocket();
  bool SendRequest();
  int ReceiveData();
  int ReadFrame();
  void CloseSocket();
  void Pause(std::chrono::milliseconds span);
  bool Terminated() const { return thread_.Terminated(); }
  // Notes why the connection is ending; the first reason seen holds.
  void EndWith(TCameraFailure why) {
    if (!end_) end_ = why;
  }

  const FrameSink sink_;
  const std::string host_;
  const int port_;
  const std::string path_;
  const std::string user_;
  const std::string password_;
  const std::chrono::milliseconds receive_wait_;
  TCameraCounters own_counters_;  // used when the camera gives none
  TCameraCounters* const counters_;

  int socket_ = -1;
  sockaddr_in address_{};
  std::string request_;
  TFrameCutter cutter_;
  std::optional<TCameraFailure> end_;  // why the current connection ends
  WorkerThread thread_;  // last: stopped before the fields its body uses are destroyed
};

}  // namespace lumotra
