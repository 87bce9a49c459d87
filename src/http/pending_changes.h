// Whether an administration action changed something since the last restart
// request: set by the dispatcher on a done ".cgi" action under /admin/ (it
// answers a redirect), cleared by the restart action, shown to
// administrators by /viewinfo.xml.
// Threads: any.
#pragma once

#include <atomic>

namespace lumotra {

class TPendingChanges {
 public:
  void Mark() { pending_.store(true, std::memory_order_relaxed); }
  void Clear() { pending_.store(false, std::memory_order_relaxed); }
  bool Pending() const { return pending_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> pending_{false};
};

}  // namespace lumotra
