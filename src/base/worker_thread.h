// A thread with a termination flag whose owner waits for its end while still
// serving the owner loop's synchronous hand-offs (so a worker blocked in
// OwnerLoop::Send always finishes); posted tasks and timers wait until after.
// Threads: Start, WaitFor and the destructor on the owner thread; Terminate and
// Terminated from any thread; the body runs on the new thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "base/owner_loop.h"

namespace lumotra {

class WorkerThread {
 public:
  // `loop`'s sends are served while WaitFor waits; it may be null (plain join).
  explicit WorkerThread(OwnerLoop* loop) : loop_(loop) {}
  // Terminates and waits, as an owner must before freeing its thread.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Start(std::function<void()> body);
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  bool Started() const { return thread_.joinable(); }
  bool Finished() const { return finished_.load(); }
  // Waits for the body to return, serving the loop's sends meanwhile, then joins.
  void WaitFor();

 private:
  OwnerLoop* const loop_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace lumotra
