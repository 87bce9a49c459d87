/*
 * Accepts HTTP clients and hands one producer's JPEG frames to those that are watching. Run starts
 * Produce and then a Serve thread per connection, which reads the request head, checks credentials
 * and streams, sends a snapshot or records the request. watchers_ tells Produce whether to work,
 * latest_ carries the newest frame and cv_ announces changes to both. Listen must succeed before
 * Run, and Run must return before the server is destroyed.
 */
#include "democam/democam_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "camera/url.h"
#include "text/base64.h"
#include "democam/test_pattern.h"

namespace lumotra::democam {

namespace {

constexpr char kBoundary[] = "lumotraframe";
// The path of the demo camera model's PTZ commands ("/ptz?move=left", ...).
constexpr char kCommandPath[] = "/ptz";

int64_t ClockMicros(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string ClockText() {
  const int64_t now = ClockMicros(CLOCK_REALTIME);
  const time_t seconds = now / 1000000;
  tm local;
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now % 1000000 / 1000));
  return text;
}

// send may take just part of the data, so the loop continues from what was accepted. MSG_NOSIGNAL
// turns a closed peer into a false result instead of a SIGPIPE.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

// Reads up to the empty line that ends the request head; empty on time-out or junk.
std::string ReadHead(int fd) {
  std::string head;
  char buf[2048];
  // Searches the whole buffer, since the four end bytes may arrive split between two reads.
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > 16384) return "";
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return "";
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return "";
    head.append(buf, n);
  }
  return head;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TDemoCamServer::TDemoCamServer(TOptions options) : options_(std::move(options)) {}

TDemoCamServer::~TDemoCamServer() {
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool TDemoCamServer::Listen() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(options_.port));
  if (inet_pton(AF_INET, options_.host.c_str(), &a.sin_addr) != 1) {
    std::cerr << "lumotra-democam: not an IPv4 address: " << options_.host << "\n";
    return false;
  }
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 256) != 0) {
    std::perror("lumotra-democam: cannot listen");
    return false;
  }
  socklen_t len = sizeof a;
  // With port 0 the kernel chooses; reading the address back gives the real port for Port.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  return true;
}

void TDemoCamServer::Stop() {
  stopping_.store(true);
  // On Linux this makes a blocked accept4 fail, which lets Run go on. Run wakes the waiting
  // threads, as notifying a condition variable is not async-signal-safe.
  if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
}

void TDemoCamServer::Run() {
  std::thread producer([this] { Produce(); });
  while (!stopping_) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    // Count and descriptor are registered before the thread starts, so the shutdown pass below
    // cannot overlook a client.
    std::lock_guard lock(mu_);
    ++clients_;
    fds_.insert(fd);
    std::thread([this, fd] { Serve(fd); }).detach();
  }
  // Wake every client and wait for them, so none outlives the server object.
  std::unique_lock lock(mu_);
  // Set again under mu_: the loop may have ended on an accept error without Stop, and a waiter
  // between its check and its sleep could otherwise miss the notification.
  stopping_ = true;
  // shutdown, not close: it ends blocked reads and writes, while the descriptor still belongs to
  // its Serve thread.
  for (int fd : fds_) shutdown(fd, SHUT_RDWR);
  cv_.notify_all();
  cv_.wait_for(lock, std::chrono::seconds(5), [&] { return clients_ == 0; });
  // Produce takes mu_ itself, so joining it with the lock held could deadlock.
  lock.unlock();
  producer.join();
}

void TDemoCamServer::Produce() {
  TTestPattern pattern(options_.width, options_.height, options_.quality, options_.noise);
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / options_.fps));
  auto next = std::chrono::steady_clock::now();
  uint64_t counter = 0;
  while (!stopping_) {
    {
      std::unique_lock lock(mu_);
      if (watchers_ == 0) {  // nobody watches: make nothing
        // The wait ends on a notification or after 100 ms, and the loop then checks both
        // conditions anew. next is reset so that the pause does not count as lateness.
        cv_.wait_for(lock, std::chrono::milliseconds(100));
        next = std::chrono::steady_clock::now();
        continue;
      }
    }
    ++counter;
    // Stamped before Render, so an age computed from it includes drawing and compression.
    const std::string stamp = "lumotra-democam steady_us=" + std::to_string(ClockMicros(CLOCK_MONOTONIC)) +
                              " real_us=" + std::to_string(ClockMicros(CLOCK_REALTIME)) +
                              " frame=" + std::to_string(counter);
    auto jpeg = std::make_shared<const std::string>(pattern.Render(counter, ClockText(), stamp));
    {
      std::lock_guard lock(mu_);
      // Viewers share the immutable JPEG through the pointer, so a slow one can keep sending an
      // old frame while a new one takes its place here.
      latest_ = Frame{latest_.sequence + 1, std::move(jpeg)};
    }
    cv_.notify_all();
    // Deadlines advance by the period, not from the end of the work: at 25 fps a 10 ms render
    // leaves a 30 ms sleep.
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // running late: do not try to catch up
    std::this_thread::sleep_until(next);
  }
}

// Returns the newest frame, not the one right after `after`, so a slow viewer skips frames. An
// empty jpeg means the server is stopping. The caller must already be counted in watchers_, or
// Produce may stay idle and the wait go on.
TDemoCamServer::Frame TDemoCamServer::WaitFrame(uint64_t after) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return stopping_ || latest_.sequence > after; });
  return stopping_ ? Frame{} : latest_;
}

void TDemoCamServer::Serve(int fd) {
  timeval send_limit{10, 0};  // a viewer that stops reading is dropped
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  const std::string head = ReadHead(fd);
  const std::string line = head.substr(0, head.find("\r\n"));
  // Takes the text between the first and last space: "GET /ptz?move=left HTTP/1.1" has them at 3
  // and 18, giving 14 characters from index 4. Without a space both searches give npos, the sums
  // wrap, and the whole line is taken.
  const std::string target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
  const std::string path = target.substr(0, target.find('?'));
  if (head.empty()) {
    // nothing usable arrived
  } else if (!Authorized(head)) {
    if (path != "/video.mjpg" && path != "/snapshot.jpg") std::cerr << "refused (credentials): " << line << "\n";
    SendAll(fd, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"lumotra-democam\"\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n");
  } else if (path == "/video.mjpg") {
    Stream(fd);
  } else if (path == "/snapshot.jpg") {
    uint64_t current;
    {
      std::lock_guard lock(mu_);
      ++watchers_;
      current = latest_.sequence;
    }
    cv_.notify_all();
    Frame frame = WaitFrame(current);  // a fresh one, not what was made before a pause
    {
      std::lock_guard lock(mu_);
      --watchers_;
    }
    if (frame.jpeg)
      SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                      std::to_string(frame.jpeg->size()) + "\r\nConnection: close\r\n\r\n" + *frame.jpeg);
  } else {
    // Every other request is recorded, so the commands of any camera model
    // pointed at the demo camera can be watched; only its own command path is
    // known, the rest is 404 as on a real camera (a wrong stream path too).
    Record(line);
    if (path == kCommandPath)
      SendAll(fd,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nConnection: "
              "close\r\n\r\nOK\n");
    else
      SendAll(fd,
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n"
              "Connection: close\r\n\r\nNot Found\n");
  }
  // Erasing and closing under one lock keeps Run from shutting down a number the kernel has
  // already given to another connection.
  std::lock_guard lock(mu_);
  fds_.erase(fd);
  close(fd);
  --clients_;
  cv_.notify_all();
}

void TDemoCamServer::Stream(int fd) {
  int nodelay = 1;
  // Without this, the tail of a part could wait for the viewer's acknowledgement and delay the
  // frame.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
  uint64_t seen;
  {
    std::lock_guard lock(mu_);
    ++watchers_;
    seen = latest_.sequence;
  }
  cv_.notify_all();
  bool ok = SendAll(fd, std::string("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=") +
                            kBoundary + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
  while (ok && !stopping_) {
    Frame frame = WaitFrame(seen);
    if (!frame.jpeg) break;
    seen = frame.sequence;
    const std::string part_head = std::string("--") + kBoundary +
                                  "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                  std::to_string(frame.jpeg->size()) + "\r\n\r\n";
    // One write per part, as a camera that builds each part in one buffer sends it.
    ok = SendAll(fd, part_head + *frame.jpeg + "\r\n");
  }
  std::lock_guard lock(mu_);
  --watchers_;
}

bool TDemoCamServer::Authorized(const std::string& head) const {
  if (options_.user.empty() && options_.password.empty()) return true;
  const std::string expected = "basic " + EncodeBase64(options_.user + ":" + options_.password);
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    const std::string line = head.substr(at, head.find("\r\n", at) - at);
    const size_t colon = line.find(':');
    if (colon == std::string::npos || Lower(line.substr(0, colon)) != "authorization") continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // The scheme name ignores case, the Base64 part does not. The first test also guarantees six
    // characters, without which substr(6) could throw.
    return Lower(value.substr(0, 6)) == "basic " && value.substr(6) == expected.substr(6);
  }
  return false;
}

void TDemoCamServer::Record(const std::string& request_line) {
  // A lock of its own, so writing the log does not hold up frames. Serve calls this before it
  // answers, so the line is written by the time the client has its reply.
  std::lock_guard lock(log_mu_);
  if (!options_.request_log.empty()) {
    std::ofstream out(options_.request_log, std::ios::app);
    out << request_line << "\n";
  }
  if (options_.print_requests) std::cout << request_line << std::endl;
}

}  // namespace lumotra::democam
