// The demo camera's HTTP side: "/video.mjpg" streams the latest frames as
// multipart/x-mixed-replace, "/snapshot.jpg" answers one frame, and every other request
// is recorded: a PTZ command ("/ptz?...") is answered "OK", any other path 404 Not
// Found. One thread per client; a producer thread makes frames only while somebody
// watches.
// Threads: Run on the main thread; Stop from a signal handler or any thread; the
// producer and client threads inside share the latest frame under one lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace lumotra::democam {

struct TOptions {
  std::string host = "127.0.0.1";
  int port = 8081;
  int width = 640;
  int height = 480;
  double fps = 25;
  int quality = 80;
  int noise = 24;
  std::string user;      // Basic credentials demanded when user or password is set
  std::string password;
  std::string request_log;  // file the recorded request lines are appended to
  bool print_requests = false;
};

class TDemoCamServer {
 public:
  explicit TDemoCamServer(TOptions options);
  ~TDemoCamServer();

  // Binds and listens; false with a message on standard error when it cannot.
  bool Listen();
  int Port() const { return port_; }
  // Serves until Stop.
  void Run();
  // Async-signal-safe: only sets a flag and shuts the listening socket down.
  void Stop();

 private:
  struct Frame {
    uint64_t sequence = 0;
    std::shared_ptr<const std::string> jpeg;
  };

  void Produce();
  void Serve(int fd);
  void Stream(int fd);
  bool Authorized(const std::string& request) const;
  void Record(const std::string& request_line);
  Frame WaitFrame(uint64_t after);

  const TOptions options_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};

  std::mutex mu_;
  std::condition_variable cv_;
  Frame latest_;        // guarded by mu_
  int watchers_ = 0;    // guarded by mu_
  int clients_ = 0;     // guarded by mu_
  std::set<int> fds_;   // guarded by mu_
  std::mutex log_mu_;
};

}  // namespace lumotra::democam
