/*
 * Runs a body on its own thread; finished_ ends the owner's serving wait before the join.
 */
#include "base/worker_thread.h"

namespace lumotra {

WorkerThread::~WorkerThread() {
  Terminate();
  WaitFor();
}

void WorkerThread::Start(std::function<void()> body) {
  thread_ = std::thread([this, loop = loop_, body = std::move(body)] {
    body();
    // Stored before Wake, so the woken owner's check sees it.
    finished_.store(true);
    if (loop) loop->Wake();
  });
}

void WorkerThread::WaitFor() {
  if (!thread_.joinable()) return;
  if (loop_ && loop_->IsOwnerThread()) loop_->WaitServingSends([this] { return finished_.load(); });
  thread_.join();
}

}  // namespace lumotra
