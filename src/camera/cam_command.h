// TCamCommand sends one camera's queued PTZ command URLs, oldest first, one GET each,
// fire-and-forget (the answer is never read), with Basic credentials or, once the camera
// asked for it, Digest.
// Threads: AddCommand and ClearCommands from any thread (the owner in practice); the
// queue is the only shared state, under its lock; construction, WaitFor and destruction
// on the owner thread; the sending runs on the sender's own thread, started by the
// first command.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "base/mutex.h"
#include "base/worker_thread.h"
#include "camera/camera_auth.h"
#include "camera/socket_ops.h"

namespace lumotra {

class TCamCommand {
 public:
  static constexpr std::chrono::milliseconds kConnectLimit{5000};

  // The thread starts with the first command. `loop` (may be null) is served while the
  // owner waits for the end.
  // `auth` (may be null: Basic) says which scheme the camera asked for.
  explicit TCamCommand(OwnerLoop* loop, std::shared_ptr<TCameraAuth> auth = nullptr);
  // Drops what is still queued (never sent), then terminates and waits.
  ~TCamCommand();
  TCamCommand(const TCamCommand&) = delete;
  TCamCommand& operator=(const TCamCommand&) = delete;

  // Queues a complete URL "http://user:password@host:port/path?query"; empty text is ignored.
  void AddCommand(const std::string& url) EXCLUDES(mu_);
  void ClearCommands() EXCLUDES(mu_);

  // Asks the thread to end after the command in progress.
  void Terminate() EXCLUDES(mu_);
  void WaitFor() { thread_.WaitFor(); }

 private:
  void Execute() EXCLUDES(mu_);
  void ProcessCommand() EXCLUDES(mu_);
  void SendCommand(const std::string& url);
  bool Terminated() const { return thread_.Terminated(); }

  const std::shared_ptr<TCameraAuth> auth_;
  TMutex mu_;
  TCondVar wake_;  // queue_ filled or termination asked
  std::deque<std::string> queue_ GUARDED_BY(mu_);
  WorkerThread thread_;  // last: stopped before the queue is destroyed
};

}  // namespace lumotra
