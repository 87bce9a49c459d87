#include "camera/socket_ops.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/clock.h"

namespace lumotra {

uint32_t ResolveHost(const std::string& host) {
  if (host.empty()) return INADDR_NONE;
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return a.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return INADDR_NONE;
  uint32_t result = INADDR_NONE;
  for (addrinfo* p = list; p; p = p->ai_next) {
    if (p->ai_family == AF_INET) {
      result = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(list);
  return result;
}

sockaddr_in MakeAddress(uint32_t address_net, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = address_net;
  return a;
}

namespace {

bool SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

TConnectResult ConnectPolled(const sockaddr_in& address, const TConnectLimits& limits, int* fd) {
  *fd = -1;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return TConnectResult::kFailed;
  auto fail = [&](TConnectResult r) {
    close(s);
    return r;
  };
  if (!SetBlocking(s, false)) return fail(TConnectResult::kFailed);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail(TConnectResult::kFailed);
    for (;;) {
      if (limits.stop && limits.stop()) return fail(TConnectResult::kStopped);
      if (SteadyNow() >= limits.deadline) return fail(TConnectResult::kFailed);
      pollfd p{s, POLLOUT, 0};
      const timespec wait{0, 100 * 1000};  // 100 µs
      int n = ppoll(&p, 1, &wait, nullptr);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(TConnectResult::kFailed);
      }
      if (n == 0) {
        TimerSleep(50);
        continue;
      }
      // Linux reports a failed connect as writable plus error: the pending error decides.
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        return fail(TConnectResult::kFailed);
      if (p.revents & POLLOUT) break;
      return fail(TConnectResult::kFailed);
    }
  }
  if (!SetBlocking(s, true)) return fail(TConnectResult::kFailed);
  *fd = s;
  return TConnectResult::kConnected;
}

bool SendOnce(int fd, const std::string& bytes) {
  ssize_t n;
  do {
    n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n >= 0;
}

}  // namespace lumotra
