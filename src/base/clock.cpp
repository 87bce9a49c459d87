/*
 * Routes clock readings, pauses and timed waits through Installed(), which yields the replacement
 * source or null, and null leads to the system call. Waits on the system's clock fix a deadline
 * first and recompute the rest after each interruption, so signals cannot stretch them.
 */
#include "base/clock.h"

#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "base/mutex.h"

namespace lumotra {

namespace {

// The program runs on the system's clocks; only a test installs another
// source, so the usual path is one relaxed load.
std::atomic<bool> g_installed{false};
TMutex g_mu;
std::shared_ptr<TTimeSource> g_source GUARDED_BY(g_mu);

// Hands out a shared copy, so a source replaced during a call lives until that call is done.
std::shared_ptr<TTimeSource> Installed() {
  // Pairs with the release store in SetTimeSource.
  if (!g_installed.load(std::memory_order_acquire)) return nullptr;
  TMutexLock lock(g_mu);
  return g_source;
}

int SystemPoll(pollfd* fds, unsigned long count, std::chrono::milliseconds span) {
  const SteadyTime until = std::chrono::steady_clock::now() + span;
  for (;;) {
    // Rounded up: a limit less than a millisecond away is still a wait, not a
    // poll that returns at once and is asked again until the time has passed.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // A deadline already passed gives 0, since poll takes a negative timeout as no limit.
    // Interrupted 300 ms into a 500 ms span, the next round waits 200.
    const int n = poll(fds, count, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

void SetTimeSource(std::shared_ptr<TTimeSource> source) {
  TMutexLock lock(g_mu);
  g_source = std::move(source);
  g_installed.store(g_source != nullptr, std::memory_order_release);
}

int64_t WholeSecondsBetween(WallTime a, WallTime b) {
  // The smaller is taken from the larger, so 7.1 s and 10.0 s give 2 in either order.
  auto diff = a > b ? a - b : b - a;
  return std::chrono::duration_cast<std::chrono::seconds>(diff).count();
}

WallTime WallNow() {
  if (auto s = Installed()) return s->WallNow();
  return WallClock::now();
}

SteadyTime SteadyNow() {
  if (auto s = Installed()) return s->SteadyNow();
  return std::chrono::steady_clock::now();
}

void TimerSleep(int ms) {
  if (ms <= 0) return;
  if (ms > 1000) ms = 1000;
  if (auto s = Installed()) return s->Sleep(std::chrono::milliseconds(ms));
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PauseUnless(std::chrono::milliseconds span, const std::function<bool()>& stop) {
  const SteadyTime until = SteadyNow() + span;
  for (SteadyTime now = SteadyNow(); now < until && !stop(); now = SteadyNow()) {
    // The last step is only what remains: 120 ms runs as 50, 50 and 20.
    const auto step =
        std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50), until - now);
    if (auto s = Installed())
      s->Sleep(step);
    else
      std::this_thread::sleep_for(step);
  }
}

int PollFor(pollfd* fds, unsigned long count, std::chrono::milliseconds span) {
  if (auto s = Installed()) return s->Poll(fds, count, span);
  return SystemPoll(fds, count, span);
}

int EpollWaitFor(int epfd, epoll_event* events, int max, std::chrono::milliseconds span) {
  if (auto s = Installed()) {
    // An epoll descriptor polls readable while it has events pending, so the source can wait on it
    // like any other.
    pollfd p{epfd, POLLIN, 0};
    if (span.count() < 0) {
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
    } else if (span.count() > 0 && s->Poll(&p, 1, span) <= 0) {
      return 0;
    }
    // The waiting is over by now, so this only collects events; a span of 0 comes straight here.
    return epoll_wait(epfd, events, max, 0);
  }
  const SteadyTime until = std::chrono::steady_clock::now() + span;
  for (;;) {
    // Stays -1, no limit, for a negative span; the deadline above is then unused.
    int wait = -1;
    if (span.count() >= 0) {  // rounded up, as SystemPoll does
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<int64_t>(left.count(), 0));
    }
    const int n = epoll_wait(epfd, events, max, wait);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int64_t PreciseTicks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyNow().time_since_epoch())
      .count();
}

// Must match the nanoseconds PreciseTicks counts in; MonotonicMicros relies on the same unit when
// it divides by 1000.
int64_t PreciseTickRate() { return 1000000000; }

int64_t MonotonicMicros() { return PreciseTicks() / 1000; }

}  // namespace lumotra
