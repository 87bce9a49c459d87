/*
 * Runs the test servers on raw loopback sockets. The constructor binds, listens and starts one
 * accept thread; that thread starts one more for each connection, which reads the request, records
 * it, runs the behaviour and closes the socket. Connect times, requests, open descriptors and
 * threads sit under one mutex, and a new connection or request wakes a waiting test. Closing goes
 * in order: the flag, then the socket shutdowns that unblock the threads, then the joins in the
 * destructor. The black hole does the reverse and never accepts, and the last functions build the
 * bytes a behaviour sends.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "camera/fake_camera.h"

namespace lumotra::testing {

FakeCamera::FakeCamera(Behaviour behaviour, int port, bool ipv6)
    : behaviour_(std::move(behaviour)) {
  listen_fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage storage{};
  socklen_t len;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *a;
  }
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  // Room for a few hundred cameras connecting at once (a test of many cameras on one camera).
  if (bind(listen_fd_, address, len) != 0 || listen(listen_fd_, 1024) != 0)
    throw std::runtime_error("fake camera cannot listen");
  // With port 0 the kernel picks the number, so it is read back from the bound socket.
  getsockname(listen_fd_, address, &len);
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The acceptor is joined first because it alone adds to threads_; after that the vector can be
// walked without the lock, which the connection threads still need to finish.
FakeCamera::~FakeCamera() {
  Close();
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : threads_) t.join();
}

// Only shuts the sockets down and leaves close() to the threads that use them. The exchange makes
// a second call return at once.
void FakeCamera::Close() {
  if (closing_.exchange(true)) return;
  shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept
  std::lock_guard lock(mu_);
  for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
}

void FakeCamera::AcceptLoop() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    std::lock_guard lock(mu_);
    // A connection can arrive after Close has set the flag and walked open_fds_; nobody would shut
    // it down any more, so it is closed here.
    if (closing_) {
      close(fd);
      break;
    }
    // Recorded before the serving thread exists, so requests_ never outnumbers connect_times_,
    // which WaitAllRecorded compares.
    connect_times_.push_back(Clock::now());
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
    cv_.notify_all();
  }
  close(listen_fd_);
}

void FakeCamera::Serve(int fd) {
  std::string request;
  char buf[4096];
  // Reading also ends after 2 s of silence, at 64 KiB or when the peer closes. What came by then
  // is recorded, even an empty string, so each served connection adds exactly one entry.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, n);
  }
  {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    cv_.notify_all();
  }
  if (behaviour_ && !closing_) behaviour_(fd, *this);
  {
    // The descriptor leaves the list before it is closed; otherwise Close could shut down a number
    // the kernel has already given to another socket.
    std::lock_guard lock(mu_);
    open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
  }
  close(fd);
}

int FakeCamera::Connections() {
  std::lock_guard lock(mu_);
  return static_cast<int>(connect_times_.size());
}

int FakeCamera::OpenConnections() {
  std::lock_guard lock(mu_);
  return static_cast<int>(open_fds_.size());
}

std::vector<std::string> FakeCamera::Requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<FakeCamera::Clock::time_point> FakeCamera::ConnectTimes() {
  std::lock_guard lock(mu_);
  return connect_times_;
}

bool FakeCamera::WaitConnections(int n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return static_cast<int>(connect_times_.size()) >= n; });
}

bool FakeCamera::WaitAllRecorded(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() == connect_times_.size(); });
}

bool FakeCamera::SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return where SIGPIPE would end the test process.
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

void FakeCamera::Stall(int fd) {
  char buf[256];
  while (!closing_) {
    pollfd p{fd, POLLIN, 0};
    // The 20 ms limit bounds how long a closing camera goes unnoticed.
    int r = poll(&p, 1, 20);
    if (r < 0) return;
    if (r > 0 && recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

BlackHole::BlackHole() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_fd_, 0) != 0)
    throw std::runtime_error("black hole cannot listen");
  socklen_t len = sizeof a;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Fill the accept queue; later SYNs are dropped by the kernel. It is full
  // once a filler has connected (and so sits in it, never accepted).
  std::vector<pollfd> polls;
  // The sockets are non-blocking, so the fillers that get no answer do not hold up the
  // constructor.
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers_.push_back(fd);
    polls.push_back(pollfd{fd, POLLOUT, 0});
  }
  if (poll(polls.data(), polls.size(), 15000) <= 0)
    throw std::runtime_error("black hole: no filler connected");
}

BlackHole::~BlackHole() {
  for (int fd : fillers_) close(fd);
  close(listen_fd_);
}

std::string MultipartHead() {
  return "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";
}

// The length counts the markers too: TinyJpeg("one") has 2 + 3 + 2 bytes and gives
// "Content-Length: 7".
std::string MultipartPart(const std::string& jpeg) {
  return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
         "\r\n\r\n" + jpeg + "\r\n";
}

std::string TinyJpeg(const std::string& tag) { return "\xFF\xD8" + tag + "\xFF\xD9"; }

}  // namespace lumotra::testing
