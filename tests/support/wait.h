// Waiting for a condition that has no event to wait on: another process's
// state, a file's content, a port that starts accepting. Prefer an explicit
// event (a condition variable, a pidfd, a callback) where the code offers one.
// Threads: any.
#pragma once

#include <chrono>
#include <functional>

namespace lumotra::testing {

// Checks `done` every few milliseconds until it holds; returns false when
// `limit` passed first. The limit only guards against a hang: make it generous.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace lumotra::testing
