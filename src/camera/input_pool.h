// The camera input loops: a small fixed set of readiness loops (epoll), each
// driving many camera inputs (TInputJob) through their sockets and deadlines,
// and resolver threads for host names, so that neither the number of running
// cameras nor a slow name server costs a thread per camera or holds up the
// other cameras' frames. The loops have threads of their own, or ride on a
// host's loops (TLoopHosts: the streaming workers), so that a camera's frame
// is cut and sent on to its viewers on one thread.
//  - A job is given to the loop with the fewest jobs and stays there until it
//    is removed; its methods run on that loop's thread only.
//  - A job watches at most one descriptor at a time and has at most one
//    deadline. Deadlines are kept in a heap; a deadline that only moves later
//    (a receive wait renewed by every read) costs no heap work until it is near.
//  - Waits go through the time source of base/clock.h, so a virtual clock in a
//    test decides when a deadline comes. A loop with no deadline waits for its
//    descriptors alone; a "stepped" deadline (a pause, a connect) is waited for
//    in steps of at most kStep, as the old per-camera pauses were.
// Threads: the pool is constructed and destroyed on one thread (the owner);
// Add and Remove from any thread; TInputJob's virtual methods on its loop's
// thread (its own or its host's); the resolvers run the resolve function on their own threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/loop_guest.h"
#include "camera/socket_ops.h"

namespace lumotra {

class TInputLoop;
class TInputResolvers;

// One camera input as a loop drives it.
class TInputJob {
 public:
  virtual ~TInputJob() = default;

  // On the loop's thread. Begin once, when the job joins its loop.
  virtual void Begin() = 0;
  // The watched descriptor is ready (epoll event bits).
  virtual void Ready(uint32_t events) = 0;
  // The answer of Resolve: every address of the host, empty when it does not resolve.
  virtual void Resolved(std::vector<TAddress> addresses) = 0;
  // The deadline set with WakeAt has come (it is cleared first).
  virtual void Due() = 0;
  // The job was removed: it closes what it holds and does nothing more. Its
  // loop forgets it right after.
  virtual void Drop() = 0;

 protected:
  // For the job itself, on its loop's thread.
  // Watches `fd` for `events` (EPOLLIN, EPOLLOUT); it replaces the descriptor
  // watched before, which must still be open or already unwatched.
  void Watch(int fd, uint32_t events);
  // Stops watching, before the job closes its descriptor.
  void Unwatch();
  // Calls Due at `when`; `stepped`: waited for in steps (see above).
  void WakeAt(SteadyTime when, bool stepped);
  void NoWake() { wake_ = SteadyTime::max(); }
  // Asks a resolver for `host`'s addresses; Resolved follows on this loop.
  void Resolve(const std::string& host, int port);

 private:
  friend class TInputLoop;
  friend class TCameraInputPool;
  TInputLoop* loop_ = nullptr;
  uint64_t id_ = 0;
  int watched_ = -1;
  SteadyTime wake_ = SteadyTime::max();
  bool stepped_ = false;
  SteadyTime queued_ = SteadyTime::max();  // the earliest entry of this job in the heap
};

class TCameraInputPool {
 public:
  using Resolver = std::function<std::vector<TAddress>(const std::string& host, int port)>;
  // The longest single wait for a stepped deadline.
  static constexpr std::chrono::milliseconds kStep{50};
  // Resolver threads at most; each ends after kResolverIdle without work.
  static constexpr int kMaxResolvers = 4;
  static constexpr std::chrono::milliseconds kResolverIdle{2000};

  // `threads` loops on threads of their own (0: one per processor core, at
  // most 8). `resolve` answers the jobs' Resolve (tests pass a slow one).
  explicit TCameraInputPool(int threads = 0, Resolver resolve = &ResolveHost);
  // One loop on each of `hosts`' loops, driven by their threads (the server's
  // streaming workers): the pool starts no thread but its resolvers. `hosts`
  // must outlive the pool.
  explicit TCameraInputPool(TLoopHosts& hosts, Resolver resolve = &ResolveHost);
  // Every job must have been removed first.
  ~TCameraInputPool();
  TCameraInputPool(const TCameraInputPool&) = delete;
  TCameraInputPool& operator=(const TCameraInputPool&) = delete;

  // Gives `job` to the loop with the fewest jobs; Begin follows there.
  void Add(std::shared_ptr<TInputJob> job);
  // Takes `job` off its loop: Drop runs there, then `done` on that thread
  // (at once on the caller's for a job never added).
  void Remove(const std::shared_ptr<TInputJob>& job, std::function<void()> done);

 private:
  std::unique_ptr<TInputResolvers> resolvers_;
  TLoopHosts* const hosts_ = nullptr;  // null: the loops have threads of their own
  std::vector<std::unique_ptr<TInputLoop>> loops_;
  std::atomic<uint64_t> next_id_{1};
};

}  // namespace lumotra
