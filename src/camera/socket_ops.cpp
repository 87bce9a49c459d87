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
#include "camera/url.h"

namespace lumotra {

std::vector<TAddress> ResolveHost(const std::string& host, int port) {
  std::vector<TAddress> out;
  const std::string name = BareHost(host);
  if (name.empty()) return out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0 || !list) return out;
  for (addrinfo* p = list; p; p = p->ai_next) {
    if ((p->ai_family != AF_INET && p->ai_family != AF_INET6) ||
        p->ai_addrlen > sizeof(sockaddr_storage))
      continue;
    TAddress a;
    std::memcpy(&a.storage, p->ai_addr, p->ai_addrlen);
    a.length = p->ai_addrlen;
    out.push_back(a);
  }
  freeaddrinfo(list);
  return out;
}

namespace {

bool SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

TConnectResult ConnectPolled(const TAddress& address, const TConnectLimits& limits, int* fd) {
  *fd = -1;
  int s = socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return TConnectResult::kFailed;
  auto fail = [&](TConnectResult r) {
    close(s);
    return r;
  };
  if (!SetBlocking(s, false)) return fail(TConnectResult::kFailed);
  if (connect(s, address.get(), address.length) != 0) {
    if (errno != EINPROGRESS) return fail(TConnectResult::kFailed);
    for (;;) {
      if (limits.stop && limits.stop()) return fail(TConnectResult::kStopped);
      if (SteadyNow() >= limits.deadline) return fail(TConnectResult::kTimedOut);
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
