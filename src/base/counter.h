// Counters for the metrics: one relaxed atomic each, so counting on a hot
// path costs one uncontended add and never a lock. Readers see a recent
// value, not one consistent with other counters.
// Threads: any.
#pragma once

#include <atomic>
#include <cstdint>

namespace lumotra {

// Only ever grows (until the process ends).
class TCounter {
 public:
  void Add(uint64_t n = 1) { v_.fetch_add(n, std::memory_order_relaxed); }
  uint64_t Get() const { return v_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> v_{0};
};

// Goes up and down (things open now).
class TGauge {
 public:
  void Up() { v_.fetch_add(1, std::memory_order_relaxed); }
  void Down() { v_.fetch_sub(1, std::memory_order_relaxed); }
  int64_t Get() const { return v_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> v_{0};
};

}  // namespace lumotra
