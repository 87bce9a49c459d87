// Loopback ports for tests and benchmarks: every connection they make goes to
// 127.0.0.1. Threads: any.
#pragma once

#include <chrono>
#include <string>

namespace lumotra::testing {

// A TCP port on 127.0.0.1 that is free and that no other test process is
// handed while this one runs (0 when none is left).
int FreePort();
// A blocking stream socket connected to 127.0.0.1:port (close-on-exec), from
// the loopback address `source` when given (another client); -1 when nothing
// accepts there.
int ConnectLoopback(int port, const std::string& source = {});
// Waits until 127.0.0.1:port accepts a connection; false after `limit`.
bool WaitForPort(int port, std::chrono::milliseconds limit = std::chrono::seconds(15));
// A socket listening on 127.0.0.1 that nobody accepts from: the kernel
// completes connections and takes what they send, and nothing is ever answered
// (a camera that never delivers). Returns the descriptor, for the caller to
// close, with its port in `port`; -1 when none could be made.
int ListenWithoutAnswer(int& port);

}  // namespace lumotra::testing
