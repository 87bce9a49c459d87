// The locks of the program, as capabilities the compiler can check (see
// base/thread_annotations.h): TMutex over std::mutex, TRecursiveMutex over
// std::recursive_mutex, each held for a scope by TMutexLock or
// TRecursiveMutexLock, and TCondVar, a std::condition_variable that waits with
// a TMutexLock. They cost what the standard types cost; under GCC they are
// those types with other names.
// The analysis knows nothing of re-entry: the methods of a class with a
// recursive lock take it themselves and carry no EXCLUDES, so that callers may
// nest them inside an outer hold.
// Threads: any; each object is shared by the threads its owner's header names.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/thread_annotations.h"

namespace lumotra {

class CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

 private:
  friend class TMutexLock;
  std::mutex mu_;
};

// Holds a TMutex from construction to destruction; Unlock lets it go early
// and Lock takes it again.
class SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mu) ACQUIRE(mu) : lock_(mu.mu_) {}
  ~TMutexLock() RELEASE() {}
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

 private:
  friend class TCondVar;
  std::unique_lock<std::mutex> lock_;
};

// Waits on a std::condition_variable with a TMutexLock held. The predicate
// runs with the lock held: mark a lambda that reads guarded members
// REQUIRES(mu), which the analysis then checks inside it.
class TCondVar {
 public:
  void NotifyOne() noexcept { cv_.notify_one(); }
  void NotifyAll() noexcept { cv_.notify_all(); }

  template <typename Ready>
  void Wait(TMutexLock& lock, Ready ready) {
    cv_.wait(lock.lock_, std::move(ready));
  }
  // False when the time ran out with `ready` still false.
  template <typename Rep, typename Period, typename Ready>
  bool WaitFor(TMutexLock& lock, std::chrono::duration<Rep, Period> span, Ready ready) {
    return cv_.wait_for(lock.lock_, span, std::move(ready));
  }
  template <typename Clock, typename Duration, typename Ready>
  bool WaitUntil(TMutexLock& lock, std::chrono::time_point<Clock, Duration> until, Ready ready) {
    return cv_.wait_until(lock.lock_, until, std::move(ready));
  }

 private:
  std::condition_variable cv_;
};

class CAPABILITY("mutex") TRecursiveMutex {
 public:
  TRecursiveMutex() = default;
  TRecursiveMutex(const TRecursiveMutex&) = delete;
  TRecursiveMutex& operator=(const TRecursiveMutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }

 private:
  std::recursive_mutex mu_;
};

class SCOPED_CAPABILITY TRecursiveMutexLock {
 public:
  explicit TRecursiveMutexLock(TRecursiveMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
  ~TRecursiveMutexLock() RELEASE() { mu_.Unlock(); }
  TRecursiveMutexLock(const TRecursiveMutexLock&) = delete;
  TRecursiveMutexLock& operator=(const TRecursiveMutexLock&) = delete;

 private:
  TRecursiveMutex& mu_;
};

}  // namespace lumotra
