// A loopback TCP forwarder that can be shut and opened again: in front of a
// database server it stands for the server going away (connections cut, new
// ones refused) and coming back, without disturbing other tests that use the
// server. Threads: the test's; the forwarding runs on a thread of its own.
#pragma once

#include <atomic>
#include <thread>

namespace lumotra::testing {

class TcpGate {
 public:
  // Forwards 127.0.0.1:Port() to 127.0.0.1:target_port. Starts shut.
  explicit TcpGate(int target_port);
  ~TcpGate();
  TcpGate(const TcpGate&) = delete;
  TcpGate& operator=(const TcpGate&) = delete;

  int Port() const { return port_; }
  // Listens on Port() and forwards every connection. False when the port
  // cannot be bound.
  bool Open();
  // Stops listening (connections are refused) and cuts every forwarded one.
  void Shut();

 private:
  void Run(int listener);

  int target_port_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace lumotra::testing
