/*
 * Keeps two maps under one mutex: the running failure window of an address, and the keys that
 * passed a check from it. A caller asks Locked first, then reports the outcome through Verified or
 * Failed; VerifiedFrom answers for an address that is locked. Ended windows stay in the map until
 * Failed restarts them or MakeRoom needs the space.
 */
#include "http/login_guard.h"

#include <algorithm>

namespace lumotra {

void TLoginGuard::SetLimits(const TLoginLimits& limits) {
  TMutexLock lock(mu_);
  limits_ = limits;
}

TLoginLimits TLoginGuard::Limits() const {
  TMutexLock lock(mu_);
  return limits_;
}

bool TLoginGuard::Locked(std::string_view address, Clock::time_point now) const {
  TMutexLock lock(mu_);
  // An ended window may still be in the map, so its age counts as well as its failures: with a 300
  // s window the lock is gone at exactly 300 s.
  auto it = windows_.find(std::string(address));
  return it != windows_.end() && Current(it->second, now) &&
         it->second.failures >= limits_.max_failures;
}

bool TLoginGuard::Failed(std::string_view address, Clock::time_point now) {
  TMutexLock lock(mu_);
  auto it = windows_.find(std::string(address));
  if (it == windows_.end()) {
    MakeRoom(now);
    it = windows_.emplace(std::string(address), Window{now, 0}).first;
  } else if (!Current(it->second, now)) {
    it->second = Window{now, 0};
  }
  // Equality makes this true once per window: with a limit of 10 the tenth failure returns true,
  // and an eleventh, from a check already under way, returns false.
  return ++it->second.failures == limits_.max_failures;
}

// Ended windows go first; when every remembered window is still running, the
// one that began earliest makes way.
void TLoginGuard::MakeRoom(Clock::time_point now) {
  if (windows_.size() < limits_.max_addresses) return;
  std::erase_if(windows_,
                [&](const auto& entry) REQUIRES(mu_) { return !Current(entry.second, now); });
  // Loops because SetLimits may have lowered the limit by more than one; the empty test ends it
  // when the limit is 0.
  while (!windows_.empty() && windows_.size() >= limits_.max_addresses)
    windows_.erase(std::min_element(
        windows_.begin(), windows_.end(),
        [](const auto& a, const auto& b) { return a.second.start < b.second.start; }));
}

void TLoginGuard::Verified(std::string_view address, std::string_view key, Clock::time_point now) {
  TMutexLock lock(mu_);
  auto it = known_.find(std::string(address));
  if (it == known_.end()) {
    if (known_.size() >= limits_.max_addresses && !known_.empty())
      known_.erase(std::min_element(known_.begin(), known_.end(), [](const auto& a, const auto& b) {
        return a.second.last_use < b.second.last_use;
      }));
    it = known_.emplace(std::string(address), Known{}).first;
  }
  Known& known = it->second;
  known.last_use = now;
  auto found = std::find(known.keys.begin(), known.keys.end(), key);
  if (found != known.keys.end()) {
    // Keys A, B, C become B, C, A when A is verified again, so the front is the one to drop when
    // the list is full.
    std::rotate(found, found + 1, known.keys.end());  // to the back: used last
    return;
  }
  if (known.keys.size() >= kKeysPerAddress) known.keys.erase(known.keys.begin());
  known.keys.emplace_back(key);
}

bool TLoginGuard::VerifiedFrom(std::string_view address, std::string_view key) const {
  TMutexLock lock(mu_);
  auto it = known_.find(std::string(address));
  return it != known_.end() &&
         std::find(it->second.keys.begin(), it->second.keys.end(), key) != it->second.keys.end();
}

}  // namespace lumotra
