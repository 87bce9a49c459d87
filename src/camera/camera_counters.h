// What a camera's input side counts for the metrics (connections, failures by
// kind, bytes received) and its health (state, reason, time of the change).
// The camera owns the block (shared, so a metrics reader or a page may hold it
// while the camera goes away); its input thread counts.
// Threads: the input thread counts and sets the health, the owner thread sets
// `running` and the health on start and stop, any thread reads.
#pragma once

#include <array>
#include <atomic>

#include "base/camera_failure.h"
#include "base/counter.h"
#include "camera/camera_health.h"

namespace lumotra {

struct TCameraCounters {
  TCounter connects;    // connections made
  TCounter reconnects;  // connections made after an earlier one of the same start
  TCounter bytes_received;
  std::array<TCounter, kCameraFailureKinds> failures;
  std::atomic<bool> running{false};  // started (its input exists)
  TCameraHealth health;              // state and reason, for the log and the administration

  void Fail(TCameraFailure kind) { failures[static_cast<int>(kind)].Add(); }
  uint64_t Failures(TCameraFailure kind) const { return failures[static_cast<int>(kind)].Get(); }
};

}  // namespace lumotra
