// Names the calling thread (what `top -H` and /proc show) and tells the
// scheduler it is throughput work. A thread created afterwards by a bulk
// thread is a bulk thread too: the owner thread sets its role before it
// creates any other, so the whole server runs as bulk threads.
// Threads: each thread calls it for itself, first thing in its body.
#pragma once

namespace lumotra {

enum class TThreadRole {
  kOwner,        // the owner thread: keeps the program's name (what ps shows)
  kCameraInput,  // a camera input loop (many cameras' MJPEG inputs)
  kResolver,     // a camera host name resolver
  kStreaming,    // a streaming worker
};

// A bulk thread woken (a worker told of a new frame, a camera thread whose
// socket has data) does not preempt the thread running on that core: it
// runs on an idle core or at that thread's next switch. That saves a
// context switch per hand-off for a fraction of a millisecond of delay, and
// its share of the processor stays the same. A failure leaves the thread
// as it was.
void SetThreadRole(TThreadRole role);

}  // namespace lumotra
