#include "http/connection_admission.h"

#include <algorithm>

namespace lumotra {

TConnectionAdmission::TVerdict TConnectionAdmission::Admit(int fd, std::string_view address,
                                                           int open, Clock::time_point now) {
  TMutexLock lock(mu_);
  pressure_ = open >= limits_.max_connections - limits_.max_connections / 4;
  if (open >= limits_.max_connections) {
    // Room is made from the idle only, and only so far: the displaced ones
    // still hold their descriptors for a moment.
    if (open >= limits_.max_connections + kShedSlack) return TVerdict::kWaitForRoom;
    if (order_.empty()) return TVerdict::kTooManyOpen;
    Displace(order_.front());
  }
  std::list<int>& mine = by_address_[std::string(address)];
  // An address's connections are in accept order: the ones past the grace come first.
  int past_grace = 0;
  for (auto it = mine.begin(); it != mine.end() && PastGrace(idle_.at(*it).since, now); ++it)
    ++past_grace;
  if (past_grace >= limits_.pending_per_address) Displace(mine.front());
  std::list<int>& queue =
      by_address_[std::string(address)];  // Displace may have dropped the old list
  order_.push_back(fd);
  queue.push_back(fd);
  idle_[fd] = Idle{std::string(address), now, std::prev(order_.end()), std::prev(queue.end())};
  return TVerdict::kAdmit;
}

bool TConnectionAdmission::MayWait(int fd, Clock::time_point now) const {
  TMutexLock lock(mu_);
  auto entry = idle_.find(fd);
  if (entry == idle_.end() || !PastGrace(entry->second.since, now)) return true;
  if (pressure_) return false;
  // Past the grace, the address keeps its newest idle ones up to its limit.
  const std::list<int>& queue = by_address_.at(entry->second.address);
  int past_grace = 0;
  int position = -1;
  for (auto it = queue.begin(); it != queue.end() && PastGrace(idle_.at(*it).since, now); ++it) {
    if (*it == fd) position = past_grace;
    ++past_grace;
  }
  return position >= past_grace - limits_.pending_per_address;
}

void TConnectionAdmission::Readdress(int fd, std::string_view address) {
  TMutexLock lock(mu_);
  auto entry = idle_.find(fd);
  if (entry == idle_.end() || entry->second.address == address) return;
  Idle& idle = entry->second;
  auto old = by_address_.find(idle.address);
  old->second.erase(idle.in_address);
  if (old->second.empty()) by_address_.erase(old);
  // Kept in accept order, which MayWait and Admit rely on.
  std::list<int>& target = by_address_[std::string(address)];
  auto at = std::find_if(target.begin(), target.end(), [&](int other) REQUIRES(mu_) {
    return idle_.at(other).since > idle.since;
  });
  idle.in_address = target.insert(at, fd);
  idle.address = std::string(address);
}

void TConnectionAdmission::Done(int fd) {
  TMutexLock lock(mu_);
  auto entry = idle_.find(fd);
  if (entry != idle_.end()) Forget(entry);
}

void TConnectionAdmission::Displace(int fd) {
  Forget(idle_.find(fd));
  shed_(fd);
}

void TConnectionAdmission::Forget(std::unordered_map<int, Idle>::iterator entry) {
  order_.erase(entry->second.in_order);
  auto queue = by_address_.find(entry->second.address);
  queue->second.erase(entry->second.in_address);
  if (queue->second.empty()) by_address_.erase(queue);
  idle_.erase(entry);
}

}  // namespace lumotra
