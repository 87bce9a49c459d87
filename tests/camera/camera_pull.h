// Camera inputs as the tests start them: on one shared pool with a single loop,
// so that one camera's waits are one thread's waits, as the virtual clock
// counts its sleepers, and a test's thread count does not see the pool come.
// Threads: the test thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "camera/camera_input.h"

namespace lumotra::testing {

inline TCameraInputPool& TestInputPool() {
  static TCameraInputPool pool(1);
  return pool;
}

// Pulls `path` from host:port into `sink` (may be null) as channel 1.
inline std::unique_ptr<TCameraInput> PullCamera(
    TFrameSink* sink, std::string host, int port, std::string path, std::string user = "",
    std::string password = "", std::chrono::milliseconds wait = TCameraInput::kReceiveWait,
    TCameraCounters* counters = nullptr, std::shared_ptr<TCameraAuth> auth = nullptr,
    std::string label = {}) {
  return std::make_unique<TCameraInput>(
      TestInputPool(), nullptr, sink, 1,
      TCameraSource{std::move(host), port, std::move(path), std::move(user), std::move(password),
                    wait, std::move(label)},
      counters, std::move(auth));
}

}  // namespace lumotra::testing
