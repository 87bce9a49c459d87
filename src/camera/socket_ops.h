// IPv4 socket steps shared by the video input thread and the PTZ sender.
// Threads: pure functions of their arguments, any thread.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace lumotra {

// IPv4 address in network byte order: dotted notation directly, else the first IPv4
// address a lookup gives, else 255.255.255.255 (which no connection reaches).
uint32_t ResolveHost(const std::string& host);

struct TConnectLimits {
  std::function<bool()> stop;  // polled between waits: true gives up the attempt
  // Optional limit on the whole attempt, counted from before the socket is created.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// What a connect attempt ended with.
enum class TConnectResult { kConnected, kFailed, kStopped };

// Connects a new stream socket to `address` with a non-blocking connect polled every
// 100 µs, sleeping 50 ms between polls while nothing is reported; the socket is back in
// blocking mode when connected. On kConnected *fd holds it; otherwise it is closed and
// *fd is -1, except on kStopped where the unconnected socket is closed too.
TConnectResult ConnectPolled(const sockaddr_in& address, const TConnectLimits& limits, int* fd);

sockaddr_in MakeAddress(uint32_t address_net, int port);

// One send of all bytes (a partial send counts as sent); false on an error. Never raises SIGPIPE.
bool SendOnce(int fd, const std::string& bytes);

}  // namespace lumotra
