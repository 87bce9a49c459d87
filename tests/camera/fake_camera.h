// A scripted camera on 127.0.0.1 (or ::1) for tests: accepts connections, reads each request up
// to its empty line, records it, then runs the test's behaviour on the connection.
// Threads: the test thread constructs and reads it; an accept thread and one thread per
// connection run inside; the recorded data are under a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/frame_sink.h"

namespace lumotra::testing {

class FakeCamera {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs on the connection's thread after the request was read; the connection is closed
  // when it returns.
  using Behaviour = std::function<void(int fd, FakeCamera& camera)>;

  // Listens on `port` (0: any free port) of 127.0.0.1, or of ::1 with `ipv6`.
  explicit FakeCamera(Behaviour behaviour, int port = 0, bool ipv6 = false);
  ~FakeCamera();

  int Port() const { return port_; }
  // Stops listening and closes every open connection (a camera switched off).
  void Close();
  bool Closing() const { return closing_.load(); }

  int Connections();
  // Connections accepted and not yet closed.
  int OpenConnections();
  std::vector<std::string> Requests();
  std::vector<Clock::time_point> ConnectTimes();
  // Waits until at least n connections were accepted (or the timeout passed).
  bool WaitConnections(int n, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Waits until the request of every connection accepted so far is recorded.
  // After a last request that came in order (a sentinel), the recorded ones
  // are then all that came before it.
  bool WaitAllRecorded(std::chrono::milliseconds timeout = std::chrono::seconds(15));

  // Behaviour helpers.
  static bool SendAll(int fd, const std::string& bytes);
  // Keeps the connection open without sending until the peer closes or the camera closes.
  void Stall(int fd);

 private:
  void AcceptLoop();
  void Serve(int fd);

  Behaviour behaviour_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> closing_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> requests_;
  std::vector<Clock::time_point> connect_times_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A loopback port whose accept queue is full, so a new connection attempt hangs
// unanswered (as with a camera behind a dropping firewall) until it is given up.
class BlackHole {
 public:
  BlackHole();
  ~BlackHole();
  int Port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// The frames an input thread hands over, kept under a lock for the test to read.
struct Frames : TFrameSink {
  std::mutex mu;
  std::vector<std::string> list;
  TFrameSink* Sink() { return this; }
  void Publish(int, const char* data, int size) override {
    std::lock_guard lock(mu);
    list.emplace_back(data, size);
  }
  size_t Count() {
    std::lock_guard lock(mu);
    return list.size();
  }
  std::vector<std::string> Copy() {
    std::lock_guard lock(mu);
    return list;
  }
};

// A multipart answer head as an MJPEG camera sends it.
std::string MultipartHead();
// One multipart part holding `jpeg`.
std::string MultipartPart(const std::string& jpeg);
// A small fake JPEG whose payload is `tag` (start and end markers around it).
std::string TinyJpeg(const std::string& tag);

}  // namespace lumotra::testing
