// Failed password checks per client address. An address that failed
// `max_failures` times within `window` (counted from its first failure) is
// locked until that window ends: its new credentials are refused without the
// slow check, so guessing is slow for the guesser and cheap for the server.
// Threads: any; one lock of its own, held only for map work.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumotra {

struct TLoginLimits {
  int max_failures = 10;
  std::chrono::seconds window{300};
  size_t max_addresses = 4096;  // addresses remembered at once; the oldest window goes first
};

class TLoginGuard {
 public:
  using Clock = std::chrono::steady_clock;

  void SetLimits(const TLoginLimits& limits);
  TLoginLimits Limits() const;

  // The address has used up its failures in its current window.
  bool Locked(std::string_view address, Clock::time_point now) const;
  // Counts one failed check; true when this one locked the address (the one
  // moment to tell the log about it).
  bool Failed(std::string_view address, Clock::time_point now);

 private:
  struct Window {
    Clock::time_point start;
    int failures = 0;
  };
  bool Current(const Window& w, Clock::time_point now) const { return now - w.start < limits_.window; }
  void MakeRoom(Clock::time_point now);

  mutable std::mutex mu_;
  TLoginLimits limits_;                                // guarded by mu_
  std::unordered_map<std::string, Window> windows_;  // guarded by mu_
};

}  // namespace lumotra
