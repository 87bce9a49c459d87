// Socket steps shared by the video input and the PTZ sender: name
// resolution (IPv4 and IPv6, in the resolver's order) and a connect that can
// be given up.
// Threads: pure functions of their arguments, any thread.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumotra {

struct TAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Every address of `host` (a name, an IPv4 literal, an IPv6 literal with or
// without brackets) for TCP on `port`, in the resolver's order; empty when the
// name does not resolve.
std::vector<TAddress> ResolveHost(const std::string& host, int port);

struct TConnectLimits {
  std::function<bool()> stop;  // polled between waits: true gives up the attempt
  // Optional limit on the whole attempt, counted from before the socket is created.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// What a connect attempt ended with.
enum class TConnectResult { kConnected, kFailed, kTimedOut, kStopped };

// Connects a new stream socket to `address` with a non-blocking connect polled every
// 100 µs, sleeping 50 ms between polls while nothing is reported; the socket is back in
// blocking mode when connected. On kConnected *fd holds it; otherwise it is closed and
// *fd is -1. kFailed: refused or unreachable; kTimedOut: the deadline passed.
TConnectResult ConnectPolled(const TAddress& address, const TConnectLimits& limits, int* fd);

// One send of all bytes (a partial send counts as sent); false on an error. Never raises SIGPIPE.
bool SendOnce(int fd, const std::string& bytes);

}  // namespace lumotra
