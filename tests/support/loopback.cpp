#include "support/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>

#include "support/wait.h"

namespace lumotra::testing {

namespace {
sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}
}  // namespace

// Ports come from below the kernel's ephemeral range, so that no outgoing
// connection (a test's client, PostgreSQL's, a browser's) can hold one the
// moment a server wants it, and each stays reserved for the life of the test
// process by a lock on a file named after it, so that tests running side by
// side never hand out the same port twice. A port some other program holds
// fails the bind check and is passed over.
int FreePort() {
  static std::mutex mutex;
  static int next = 0;
  std::lock_guard<std::mutex> lock(mutex);
  int lowest = 20000;
  int highest = 32767;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) {
    int ephemeral_low = 0;
    if (range >> ephemeral_low && ephemeral_low > lowest + 1000) highest = ephemeral_low - 1;
  }
  const int span = highest - lowest + 1;
  if (next == 0) next = static_cast<int>(getpid() * 7919L % span);
  const std::string folder = "/tmp/lumotra-test-ports";
  mkdir(folder.c_str(), 0777);
  chmod(folder.c_str(), 01777);
  for (int tried = 0; tried < span; ++tried) {
    const int port = lowest + next;
    next = (next + 1) % span;
    const std::string name = folder + "/" + std::to_string(port);
    const int held = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (held < 0) continue;
    if (flock(held, LOCK_EX | LOCK_NB) != 0) {
      close(held);
      continue;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(port);
    const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    if (free) return port;  // `held` stays open: the reservation ends with the process
    close(held);
  }
  return 0;
}

int ConnectLoopback(int port, const std::string& source) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  const sockaddr_in addr = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WaitForPort(int port, std::chrono::milliseconds limit) {
  // Another process's listener: nothing to wait on but the port itself.
  return Eventually(
      [port] {
        const int fd = ConnectLoopback(port);
        if (fd < 0) return false;
        close(fd);
        return true;
      },
      limit);
}

int ListenWithoutAnswer(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace lumotra::testing
