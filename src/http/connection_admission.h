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
#include <string>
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

  // A connection `fd` from `address` (the client address in its written
  // form) just accepted, with `open` connections open besides it. Admitted,
  // it waits for its request until Done(fd).
  TVerdict Admit(int fd, const std::string& address, int open, Clock::time_point now);
  // `fd` turned out to come from `address` (a trusted proxy named its
  // client): it counts for that address from now on, its wait unchanged.
  void Readdress(int fd, const std::string& address);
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
    std::string address;
    Clock::time_point since;
  };
  bool PastGrace(Clock::time_point since, Clock::time_point now) const { return now - since >= limits_.grace; }

  const TAdmissionLimits limits_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::deque<Waiting>> waiting_;  // guarded by mu_; per address, oldest first
  std::unordered_map<int, Entry> by_fd_;                          // guarded by mu_
};

}  // namespace lumotra
