// A multi-threaded HTTP/1.1 server: one thread per open connection (a thread
// whose connection closed waits a moment for the next one), one request per
// connection, then close; a handler may hand its socket on (a stream to the
// streaming workers), which then counts as open until its holder closes it.
// Parses requests into THttpRequest and writes THttpResponse; the library
// behind it stays inside http_component.cpp.
// Threads: SetHandler, SetPort, Start and Stop on one controlling thread (the
// owner thread); the handler runs on connection threads; ConnectionCount,
// Active, ListeningPort and the refused-connections counter on any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/counter.h"
#include "base/mutex.h"
#include "http/client_address.h"
#include "http/connection_admission.h"
#include "http/http_message.h"

namespace lumotra {

struct THttpLimits {
  size_t header_bytes = 16 * 1024;  // request line and header fields
  size_t body_bytes = 64 * 1024;    // a form's body
  std::chrono::milliseconds read_deadline{30000};   // to receive the whole request
  std::chrono::milliseconds send_progress{20000};   // longest wait for a write to move
  std::chrono::milliseconds stop_wait{10000};       // Stop's wait for connection threads
  int send_buffer_bytes = 128 * 1024;               // small, so a stalled viewer shows soon
  TAdmissionLimits admission;                       // connection floods
};

class THttpComponent {
 public:
  using Handler = std::function<void(THttpRequest&, THttpResponse&)>;
  // How Stop waits until `done()` holds or `limit` passes; the default sleeps.
  // The server passes one that keeps its owner loop served, so connection
  // threads blocked on a hand-off to the owner thread can finish.
  using WaitHook = std::function<void(const std::function<bool()>& done, std::chrono::milliseconds limit)>;

  THttpComponent();
  ~THttpComponent();  // stops
  THttpComponent(const THttpComponent&) = delete;
  THttpComponent& operator=(const THttpComponent&) = delete;

  void SetHandler(Handler handler);
  void SetServerSoftware(std::string name);
  void SetLimits(const THttpLimits& limits);  // from the next Start
  const THttpLimits& Limits() const { return limits_; }
  void SetWaitHook(WaitHook hook);

  // The port the next Start binds (0: any free port, see ListeningPort).
  int Port() const { return port_; }
  void SetPort(int port) { port_ = port; }

  // The address the next Start listens on: empty for every local address,
  // IPv6 and IPv4 alike (IPv4 clients arrive as IPv4-mapped addresses; a host
  // without IPv6 gets IPv4 alone), else one IPv4 or IPv6 address.
  void SetListenAddress(std::string address) { listen_address_ = std::move(address); }
  // Peers whose PROXY header or X-Forwarded-For names the client (from the
  // next Start); from any other peer a PROXY header is a bad request and
  // X-Forwarded-For is ignored. Empty by default.
  void SetTrustedProxies(TAddressList proxies) { trusted_proxies_ = std::move(proxies); }

  // Listens with address reuse; throws std::runtime_error with a readable
  // message when the address or port cannot be opened.
  void Start();
  // Closes the listener and every open connection (a handed socket is shut
  // down: its holder sees that and closes it) and waits up to the stop limit
  // for the connections to close and the connection threads to end. Safe
  // when not active.
  void Stop();
  bool Active() const;
  // The port actually bound while active, else 0.
  int ListeningPort() const;
  // Connections open now, the one asking and the handed sockets included.
  int ConnectionCount() const;
  // Connection threads held now: running, or ended and not yet released.
  int ConnectionThreads() const;
  // Connections refused by a connection limit: counted where a limit refuses
  // one (the metrics page shows the sum).
  void CountRefusedConnection() { refused_.Add(); }
  uint64_t RefusedConnections() const { return refused_.Get(); }

  // One listening period, from Start to Stop; connection threads share it.
  struct Run;

 private:
  // The current listening period, or null.
  std::shared_ptr<Run> CurrentRun() const EXCLUDES(run_mu_);

  Handler handler_;
  std::string server_software_;
  THttpLimits limits_;
  WaitHook wait_hook_;
  int port_ = 80;
  std::string listen_address_;
  TAddressList trusted_proxies_;
  mutable TMutex run_mu_;  // run_ against ConnectionCount on other threads
  std::shared_ptr<Run> run_ GUARDED_BY(run_mu_);
  TCounter refused_;
};

}  // namespace lumotra
