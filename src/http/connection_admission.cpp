#include "http/connection_admission.h"

#include <algorithm>

namespace lumotra {

TConnectionAdmission::TVerdict TConnectionAdmission::Admit(int fd, const std::string& address,
                                                           int open, Clock::time_point now) {
  if (open >= limits_.max_connections) return TVerdict::kTooManyOpen;
  std::lock_guard lock(mu_);
  std::deque<Waiting>& queue = waiting_[address];
  // The queue is in accept order: the ones past the grace come first.
  int stale = 0;
  for (auto it = queue.begin(); it != queue.end() && stale < limits_.pending_per_address && PastGrace(it->since, now);
       ++it)
    ++stale;
  if (stale >= limits_.pending_per_address) {
    if (queue.empty()) waiting_.erase(address);
    return TVerdict::kTooManyPending;
  }
  queue.push_back({fd, now});
  by_fd_[fd] = {address, now};
  return TVerdict::kAdmit;
}

bool TConnectionAdmission::MayWait(int fd, Clock::time_point now) const {
  std::lock_guard lock(mu_);
  auto entry = by_fd_.find(fd);
  if (entry == by_fd_.end() || !PastGrace(entry->second.since, now)) return true;
  // Every older one of its address has waited longer still: it may stay only
  // while fewer of them than the limit are there.
  const std::deque<Waiting>& queue = waiting_.at(entry->second.address);
  const auto it = std::find_if(queue.begin(), queue.end(), [fd](const Waiting& w) { return w.fd == fd; });
  return it - queue.begin() < limits_.pending_per_address;
}

void TConnectionAdmission::Readdress(int fd, const std::string& address) {
  std::lock_guard lock(mu_);
  auto entry = by_fd_.find(fd);
  if (entry == by_fd_.end() || entry->second.address == address) return;
  const Clock::time_point since = entry->second.since;
  auto queue = waiting_.find(entry->second.address);
  std::erase_if(queue->second, [fd](const Waiting& w) { return w.fd == fd; });
  if (queue->second.empty()) waiting_.erase(queue);
  std::deque<Waiting>& target = waiting_[address];
  // Kept in accept order, which MayWait relies on.
  auto at = std::find_if(target.begin(), target.end(),
                         [since](const Waiting& w) { return w.since > since; });
  target.insert(at, {fd, since});
  entry->second.address = address;
}

void TConnectionAdmission::Done(int fd) {
  std::lock_guard lock(mu_);
  auto entry = by_fd_.find(fd);
  if (entry == by_fd_.end()) return;
  auto queue = waiting_.find(entry->second.address);
  std::erase_if(queue->second, [fd](const Waiting& w) { return w.fd == fd; });
  if (queue->second.empty()) waiting_.erase(queue);
  by_fd_.erase(entry);
}

}  // namespace lumotra
