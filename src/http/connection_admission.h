// Which new connections the HTTP component takes, and which idle ones it gives
// up to make room, so that a flood of idle connections cannot lock anyone out:
// load is shed from the idle (connections without a complete request), never
// from the served. Honest clients send their request at once, so a burst of
// them from one address (a crowd of viewers, an office behind one NAT
// address) is never held up.
//  - Per client address at most `pending_per_address` connections may stay
//    idle past the grace; a newer one displaces the oldest of them.
//  - Near the cap (three quarters of `max_connections` open) the grace
//    shrinks to kPressureGrace, so idle connections go oldest first; at the
//    cap a new connection displaces the oldest idle one anywhere. Only when no
//    connection is idle (every one is being served) is a new one refused.
//  - Displaced connections close on their own threads, which a loaded machine
//    may run late; past the cap by kShedSlack the new one waits for them
//    (kWaitForRoom) rather than being refused while room is on its way.
// A displaced connection is shut down here (`shed`), under the lock, while its
// descriptor is still registered and so still its connection's.
// Threads: any; one lock of its own, held for map work and `shed`.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/mutex.h"

namespace lumotra {

struct TAdmissionLimits {
  int max_connections = 4096;    // open at once, streams included
  int pending_per_address = 64;  // idle past the grace, per address
  std::chrono::milliseconds grace{3000};
};

class TConnectionAdmission {
 public:
  using Clock = std::chrono::steady_clock;
  enum class TVerdict { kAdmit, kTooManyOpen, kWaitForRoom };
  // Ends an idle connection that must make room (shuts its socket down: its
  // own thread then sees the end and closes it).
  using Shed = std::function<void(int fd)>;

  // The grace of an idle connection while the server is near its cap.
  static constexpr std::chrono::milliseconds kPressureGrace{250};
  // How far past the cap displaced connections still closing may take it.
  static constexpr int kShedSlack = 64;

  TConnectionAdmission(const TAdmissionLimits& limits, Shed shed)
      : limits_(limits), shed_(std::move(shed)) {}

  // A connection `fd` from `address` just accepted, with `open` connections
  // open besides it. Admitted, it counts as idle until Done(fd). On
  // kWaitForRoom nothing is booked: ask again once connections have closed.
  TVerdict Admit(int fd, std::string_view address, int open, Clock::time_point now) EXCLUDES(mu_);
  // `fd` turned out to come from `address` (a trusted proxy named its
  // client): it counts for that address from now on, its wait unchanged.
  void Readdress(int fd, std::string_view address) EXCLUDES(mu_);
  // False when idle `fd` is to close: past its grace (short under pressure)
  // while the server is near its cap, or past the grace with as many newer
  // idle ones of its address past it as the address may keep.
  bool MayWait(int fd, Clock::time_point now) const EXCLUDES(mu_);
  // `fd`'s request is complete, or it ended without one.
  void Done(int fd) EXCLUDES(mu_);

 private:
  struct Idle {
    std::string address;
    Clock::time_point since;
    std::list<int>::iterator in_order;    // in order_
    std::list<int>::iterator in_address;  // in by_address_[address]
  };
  bool PastGrace(Clock::time_point since, Clock::time_point now) const REQUIRES(mu_) {
    return now - since >= Grace();
  }
  std::chrono::milliseconds Grace() const REQUIRES(mu_) {
    return pressure_ ? std::min(limits_.grace, kPressureGrace) : limits_.grace;
  }
  // Removes `fd` from the books and sheds it.
  void Displace(int fd) REQUIRES(mu_);
  void Forget(std::unordered_map<int, Idle>::iterator entry) REQUIRES(mu_);

  const TAdmissionLimits limits_;
  const Shed shed_;
  mutable TMutex mu_;
  bool pressure_ GUARDED_BY(mu_) = false;  // as of the last Admit
  std::list<int> order_ GUARDED_BY(mu_);   // every idle fd, oldest first
  std::unordered_map<std::string, std::list<int>> by_address_ GUARDED_BY(mu_);  // oldest first
  std::unordered_map<int, Idle> idle_ GUARDED_BY(mu_);
};

}  // namespace lumotra
