// Which new connections the HTTP component takes, and which waiting ones it
// gives up on, so that a flood of connections cannot starve the server: a
// limit on open connections, and per client address a limit on connections
// still without a complete request once a short grace has passed. Honest
// clients send their request at once, so a burst of them from one address (a
// crowd of viewers, an office behind one NAT address) is never held up.
// Threads: any; one lock of its own, held only for map work.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace lumotra {

struct TAdmissionLimits {
  int max_connections = 4096;      // open at once, streams included
  int pending_per_address = 64;    // past the grace without a complete request
  std::chrono::milliseconds grace{3000};
};

class TConnectionAdmission {
 public:
  using Clock = std::chrono::steady_clock;
  enum class TVerdict { kAdmit, kTooManyPending, kTooManyOpen };

  explicit TConnectionAdmission(const TAdmissionLimits& limits) : limits_(limits) {}

  // A connection `fd` from `address` just accepted, with `open` connections
  // open besides it. Admitted, it waits for its request until Done(fd).
  TVerdict Admit(int fd, uint32_t address, int open, Clock::time_point now);
  // False once `fd` has waited past the grace while its address has as many
  // older connections waiting past it as it may: the connection is to close.
  bool MayWait(int fd, Clock::time_point now) const;
  // `fd`'s request is complete, or it ended without one.
  void Done(int fd);

 private:
  struct Waiting {
    int fd;
    Clock::time_point since;
  };
  struct Entry {
    uint32_t address;
    Clock::time_point since;
  };
  bool PastGrace(Clock::time_point since, Clock::time_point now) const { return now - since >= limits_.grace; }

  const TAdmissionLimits limits_;
  mutable std::mutex mu_;
  std::unordered_map<uint32_t, std::deque<Waiting>> waiting_;  // guarded by mu_; per address, oldest first
  std::unordered_map<int, Entry> by_fd_;                       // guarded by mu_
};

}  // namespace lumotra
