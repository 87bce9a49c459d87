// Failed password checks per client address, and the credentials verified
// from each. An address that failed `max_failures` times within `window`
// (counted from its first failure) is locked until that window ends: nothing
// it sends is checked, so guessing gets neither an answer nor server time;
// only credentials verified from that same address before stay accepted (by
// their key, see TUserManager::CheckVouched), so the office behind the
// guesser's NAT address keeps working.
// Threads: any; one lock of its own, held only for map work.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"

namespace lumotra {

struct TLoginLimits {
  int max_failures = 10;
  std::chrono::seconds window{300};
  size_t max_addresses = 4096;  // addresses remembered at once; the oldest window goes first
};

class TLoginGuard {
 public:
  using Clock = std::chrono::steady_clock;

  void SetLimits(const TLoginLimits& limits) EXCLUDES(mu_);
  TLoginLimits Limits() const EXCLUDES(mu_);

  // The address has used up its failures in its current window.
  bool Locked(std::string_view address, Clock::time_point now) const EXCLUDES(mu_);
  // Counts one failed check; true when this one locked the address (the one
  // moment to tell the log about it).
  bool Failed(std::string_view address, Clock::time_point now) EXCLUDES(mu_);

  // Credentials known by `key` were just verified from `address`.
  void Verified(std::string_view address, std::string_view key, Clock::time_point now)
      EXCLUDES(mu_);
  // `key` was verified from `address` (and not forgotten since).
  bool VerifiedFrom(std::string_view address, std::string_view key) const EXCLUDES(mu_);

  // Keys remembered per address; the oldest goes first.
  static constexpr size_t kKeysPerAddress = 32;

 private:
  struct Window {
    Clock::time_point start;
    int failures = 0;
  };
  bool Current(const Window& w, Clock::time_point now) const REQUIRES(mu_) {
    return now - w.start < limits_.window;
  }
  void MakeRoom(Clock::time_point now) REQUIRES(mu_);
  // Credentials verified from one address, the latest last.
  struct Known {
    Clock::time_point last_use;
    std::vector<std::string> keys;
  };

  mutable TMutex mu_;
  TLoginLimits limits_ GUARDED_BY(mu_);
  std::unordered_map<std::string, Window> windows_ GUARDED_BY(mu_);
  // At most max_addresses, the one used least recently goes first.
  std::unordered_map<std::string, Known> known_ GUARDED_BY(mu_);
};

}  // namespace lumotra
