/*
 * Forwards loopback TCP connections to the target port by copying bytes both ways between paired
 * sockets. The constructor only picks a port number; Open binds it and hands the listening socket
 * to a worker thread, which owns and closes it. Shut raises the shared stop flag and joins that
 * thread, so the listener and the pairs are closed by the time it returns.
 */
#include "data/tcp_gate_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace lumotra::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

int Listen(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets Open bind the same port again while connections cut by an earlier Shut still linger in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = Loopback(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE; a
    // short send loops for the rest.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

TcpGate::TcpGate(int target_port) : target_port_(target_port) {
  // Port 0 makes the kernel choose a free port, which getsockname then reads back.
  int fd = Listen(0);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  close(fd);
}

TcpGate::~TcpGate() { Shut(); }

bool TcpGate::Open() {
  // A second Open must join the running thread first, since assigning over a joinable std::thread
  // terminates the process.
  Shut();
  int listener = Listen(port_);
  if (listener < 0) return false;
  stop_ = false;
  thread_ = std::thread([this, listener] { Run(listener); });
  return true;
}

void TcpGate::Shut() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// One thread serves the listener and every pair of sockets; it polls with a
// short time-out so that Shut() is noticed within 50 ms.
void TcpGate::Run(int listener) {
  std::vector<std::pair<int, int>> pairs;  // (client, server)
  auto drop = [&](size_t i) {
    close(pairs[i].first);
    close(pairs[i].second);
    pairs.erase(pairs.begin() + long(i));
  };
  char buffer[65536];
  while (!stop_) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (auto [a, b] : pairs) {
      fds.push_back({a, POLLIN, 0});
      fds.push_back({b, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    // Goes backwards because drop erases from pairs while fds keeps its layout: pair 2 has entries
    // 5 and 6, and erasing it shifts only pairs already visited.
    for (size_t i = pairs.size(); i-- > 0;) {
      for (int side = 0; side < 2; ++side) {
        if (!(fds[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        int from = side ? pairs[i].second : pairs[i].first, to = side ? pairs[i].first : pairs[i].second;
        ssize_t n = recv(from, buffer, sizeof buffer, 0);
        if (n <= 0 || !SendAll(to, buffer, size_t(n))) {
          drop(i);
          break;
        }
      }
    }
    if (fds[0].revents & POLLIN) {
      int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr = Loopback(target_port_);
      if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(server);
        close(client);
        continue;
      }
      pairs.emplace_back(client, server);
    }
  }
  while (!pairs.empty()) drop(pairs.size() - 1);
  close(listener);
}

}  // namespace lumotra::testing
