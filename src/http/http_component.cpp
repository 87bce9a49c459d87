// The HTTP component over Asio (listening socket) and Beast (request parsing).
// Reads and writes go through the raw descriptor with poll, because
// synchronous Asio ignores socket time-outs: every read has a deadline and
// every write a progress limit, so no client can hold a thread for ever.
#include "http/http_component.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <cstring>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include "http/connection_refusal.h"
#include "http/request_checks.h"
#include "http/forwarded_for.h"
#include "http/proxy_header.h"
#include "http/request_decoding.h"
#include "text/cp1251.h"

namespace lumotra {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct THttpComponent::Run {
  Handler handler;
  std::string server_software;
  THttpLimits limits;
  TAddressList trusted_proxies;

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  int listen_fd = -1;
  int port = 0;
  std::thread accept_thread;
  std::atomic<bool> stopping{false};
  std::unique_ptr<TConnectionAdmission> admission;
  TCounter* refused = nullptr;  // the component's, which outlives the accept thread

  // A connection thread. It serves one connection at a time and, once that
  // is closed, waits a little for the next one instead of ending, so a
  // burst of one-request connections costs a thread hand-off each, not a
  // thread start.
  struct Conn {
    int fd = -1;  // the connection it serves; -1 once its thread has taken it back to close it
    bool done = false;
    int next_fd = -1;  // handed to it while it waits
    TCondVar wake;
    std::thread thread;
  };
  // Also guards each Conn's fd, done and next_fd (a nested struct cannot name it).
  TMutex mu;
  TCondVar cv;
  std::list<Conn> conns GUARDED_BY(mu);
  std::vector<Conn*> idle GUARDED_BY(mu);  // threads waiting for a connection, the latest last
  std::list<int> handed GUARDED_BY(mu);    // sockets handed on, still open
  int open_count GUARDED_BY(mu) = 0;       // handed sockets count too
};

namespace {

using Run = THttpComponent::Run;

// How often a connection still waiting for its request asks whether it may go on.
constexpr int kAdmissionCheckMillis = 250;

int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

// A socket its connection thread handed on; closing it ends the connection.
class HandedSocket : public THandedSocket {
 public:
  HandedSocket(std::shared_ptr<Run> run, int fd, std::list<int>::iterator entry)
      : run_(std::move(run)), fd_(fd), entry_(entry) {}
  ~HandedSocket() override { Close(); }

  int Fd() const override { return fd_; }
  bool Stopping() const override { return run_->stopping.load(); }
  std::chrono::milliseconds SendProgressLimit() const override { return run_->limits.send_progress; }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    {
      TMutexLock lock(run_->mu);
      run_->handed.erase(entry_);  // from here on Stop no longer touches this descriptor
      --run_->open_count;
    }
    run_->cv.NotifyAll();
    ::close(fd_);
  }

 private:
  std::shared_ptr<Run> run_;
  const int fd_;
  std::list<int>::iterator entry_;
  bool closed_ = false;
};

class Connection : public THttpConnection {
 public:
  Connection(const std::shared_ptr<Run>& run, std::list<Run::Conn>::iterator self, int fd)
      : run_(*run), run_ptr_(run), self_(self), fd_(fd) {}

  bool HandedOver() const { return handed_; }

  std::unique_ptr<THandedSocket> HandOver() override {
    if (broken_ || handed_) return nullptr;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    std::list<int>::iterator entry;
    {
      TMutexLock lock(run_.mu);
      self_->fd = -1;  // Stop finds it among the handed sockets now
      run_.handed.push_front(fd_);
      entry = run_.handed.begin();
    }
    handed_ = true;
    broken_ = true;  // this thread writes nothing more
    return std::make_unique<HandedSocket>(run_ptr_, fd_, entry);
  }

  void Send(std::initializer_list<std::string_view> pieces) override {
    iovec iov[8];
    int n = 0;
    for (std::string_view p : pieces)
      if (!p.empty() && n < 8) iov[n++] = iovec{const_cast<char*>(p.data()), p.size()};
    int first = 0;
    auto last_progress = Clock::now();
    while (first < n) {
      if (broken_) throw THttpWriteError("Connection closed");
      msghdr msg{};
      msg.msg_iov = iov + first;
      msg.msg_iovlen = n - first;
      ssize_t w = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        last_progress = Clock::now();
        size_t left = static_cast<size_t>(w);
        while (first < n && left >= iov[first].iov_len) left -= iov[first++].iov_len;
        if (first < n) {
          iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
          iov[first].iov_len -= left;
        }
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto deadline = last_progress + run_.limits.send_progress;
        if (Clock::now() >= deadline) {
          broken_ = true;
          throw THttpWriteError("Client stopped reading: no send progress for " +
                                std::to_string(run_.limits.send_progress.count() / 1000) + " s");
        }
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, MillisLeft(deadline));
        continue;
      }
      broken_ = true;
      throw THttpWriteError(std::string("Connection closed by the client (") +
                            std::strerror(w < 0 ? errno : EPIPE) + ")");
    }
  }

  bool Connected() override {
    if (broken_) return false;
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return true;
    if (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) return false;
    if (p.revents & POLLIN) {
      char c;
      if (::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
    }
    return true;
  }

  bool Stopping() override { return run_.stopping.load(); }

 private:
  Run& run_;
  std::shared_ptr<Run> run_ptr_;
  std::list<Run::Conn>::iterator self_;
  const int fd_;
  bool broken_ = false;
  bool handed_ = false;
};

// A response the component writes itself (bad requests, time-outs).
void SendPlainError(Connection& conn, const Run& run, int status, const char* reason) {
  THttpResponse res(conn, false, run.server_software);
  res.SetStatus(status, reason);
  res.SetDefaultBody();
  try {
    res.Finish();
  } catch (...) {
  }
}

enum class ReadResult { Ok, Closed, Error };

struct ReadOutcome {
  ReadResult result = ReadResult::Ok;
  int status = 0;
  const char* reason = "";
};

ReadOutcome Fail(int status, const char* reason) { return {ReadResult::Error, status, reason}; }

// Checked as soon as the header is in, before any body is waited for.
bool AcceptableFraming(const http::request_parser<http::string_body>& parser) {
  const auto& msg = parser.get();
  std::vector<std::string_view> transfer_encodings;
  for (auto [it, end] = msg.equal_range(http::field::transfer_encoding); it != end; ++it)
    transfer_encodings.push_back(it->value());
  return AcceptableTransferCoding(transfer_encodings, msg.count(http::field::content_length) > 0);
}

// Whom a connection serves. Recorded once per connection, from the peer's
// address or from what a trusted proxy says; the admission, the trace line,
// the login throttle and every log line about the request read it from here.
struct ClientAddress {
  TIpAddress address;
  std::string text;  // FormatIpAddress(address)
  void Set(const TIpAddress& a) {
    address = a;
    text = FormatIpAddress(a);
  }
};

// A PROXY header at the start of the connection's bytes in `buf`: from a
// trusted proxy it names the client (and is taken out of `buf`), from anyone
// else it is a bad request. False with `out` set when the request ends;
// `pending` stays true while more bytes are needed to decide.
bool TakeProxyHeader(Run& run, int fd, std::string& buf, ClientAddress& client, bool& pending,
                     ReadOutcome& out) {
  const TProxyHeader header = ReadProxyHeader(buf);
  using TStatus = TProxyHeader::TStatus;
  pending = header.status == TStatus::kNeedMore;
  if (header.status == TStatus::kNone || pending) return true;
  if (header.status == TStatus::kBad || !run.trusted_proxies.Contains(client.address)) {
    out = Fail(400, "Bad Request");
    return false;
  }
  buf.erase(0, header.length);
  if (header.source) {
    client.Set(*header.source);
    run.admission->Readdress(fd, client.text);
  }
  return true;
}

// "HTTP/1.1 100 Continue" for a client that waits for it before its body.
void SendContinue(int fd) {
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  // Best effort: the socket's buffer is empty at this point.
  [[maybe_unused]] ssize_t sent =
      ::send(fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool ExpectsContinue(const http::request<http::string_body>& msg) {
  // HTTP/1.0 has no interim answers.
  return msg.version() >= 11 && Cp1251EqualsNoCase(msg[http::field::expect], "100-continue");
}

ReadOutcome ReadRequest(Run& run, int fd, ClientAddress& client,
                        http::request_parser<http::string_body>& parser) {
  parser.header_limit(static_cast<std::uint32_t>(run.limits.header_bytes));
  parser.body_limit(run.limits.body_bytes);
  parser.eager(true);
  const auto deadline = Clock::now() + run.limits.read_deadline;
  std::string buf;
  bool received_any = false;
  bool framing_checked = false;
  bool proxy_pending = true;  // the first bytes may be a PROXY header
  bool continue_checked = false;
  // Received bytes go straight into the heap buffer: a stack buffer would stay
  // resident for the thread's whole life, which for a stream is long.
  constexpr size_t kChunk = 8192;
  for (;;) {
    if (!buf.empty() && proxy_pending) {
      ReadOutcome out;
      if (!TakeProxyHeader(run, fd, buf, client, proxy_pending, out)) return out;
    }
    if (!buf.empty() && !proxy_pending) {
      boost::system::error_code ec;
      size_t used = parser.put(asio::buffer(buf), ec);
      buf.erase(0, used);
      if (parser.is_header_done() && !framing_checked) {
        if (!AcceptableFraming(parser)) return Fail(400, "Bad Request");
        framing_checked = true;
      }
      if (parser.is_done()) return {};
      if (!ec && parser.is_header_done() && !continue_checked) {
        continue_checked = true;
        if (ExpectsContinue(parser.get())) SendContinue(fd);
      }
      if (ec == http::error::header_limit) return Fail(431, "Request Header Fields Too Large");
      if (ec == http::error::body_limit) return Fail(413, "Payload Too Large");
      if (ec && ec != http::error::need_more) return Fail(400, "Bad Request");
      if (!ec && used > 0) continue;
      if (buf.size() > run.limits.header_bytes + run.limits.body_bytes)
        return Fail(431, "Request Header Fields Too Large");
    }
    if (run.stopping) return {ReadResult::Closed};
    if (Clock::now() >= deadline) return Fail(408, "Request Timeout");
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, std::min(MillisLeft(deadline), kAdmissionCheckMillis));
    if (r < 0 && errno != EINTR) return {ReadResult::Closed};
    // Idle past its address's share of waiting connections: a flood's socket.
    if (r == 0 && !run.admission->MayWait(fd, Clock::now())) {
      run.refused->Add();
      return {ReadResult::Closed};
    }
    if (r <= 0) continue;
    const size_t old_size = buf.size();
    buf.resize(old_size + kChunk);
    ssize_t n = ::recv(fd, buf.data() + old_size, kChunk, MSG_DONTWAIT);
    buf.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) {
      if (!received_any) return {ReadResult::Closed};
      boost::system::error_code ec;
      parser.put_eof(ec);
      if (!ec && parser.is_done()) return {};
      return {ReadResult::Closed};  // the client went away mid-request: nobody to answer
    }
    received_any = true;
  }
}

ClientAddress PeerAddress(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ClientAddress client;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    if (auto a = SocketAddress(reinterpret_cast<sockaddr*>(&addr))) client.Set(*a);
  return client;
}

// X-Forwarded-For from a trusted proxy names the client; every field of it,
// in order, makes one list.
void TakeForwardedFor(const Run& run, const http::request<http::string_body>& msg,
                      ClientAddress& client) {
  if (!run.trusted_proxies.Contains(client.address)) return;
  std::string list;
  for (auto [it, end] = msg.equal_range("X-Forwarded-For"); it != end; ++it) {
    if (!list.empty()) list += ',';
    list.append(it->value());
  }
  if (list.empty()) return;
  if (auto forwarded = ClientFromForwardedFor(client.address, list, run.trusted_proxies))
    client.Set(*forwarded);
}

bool IsFormPost(const http::request<http::string_body>& msg) {
  std::string_view type = msg[http::field::content_type];
  std::string_view want = "application/x-www-form-urlencoded";
  return msg.method() == http::verb::post && type.size() >= want.size() &&
         Cp1251EqualsNoCase(type.substr(0, want.size()), want);
}

// Answers one request on `fd`; returns when the response is out (or cannot
// be), or true once the handler has handed the socket on.
bool Serve(const std::shared_ptr<Run>& run_ptr, std::list<Run::Conn>::iterator self, int fd) {
  Run& run = *run_ptr;
  Connection conn(run_ptr, self, fd);
  http::request_parser<http::string_body> parser;
  ClientAddress client = PeerAddress(fd);
  ReadOutcome read = ReadRequest(run, fd, client, parser);
  run.admission->Done(fd);
  if (read.result == ReadResult::Closed) return false;
  if (read.result == ReadResult::Error) {
    SendPlainError(conn, run, read.status, read.reason);
    return false;
  }
  const auto& msg = parser.get();
  const http::verb verb = msg.method();
  if (verb != http::verb::get && verb != http::verb::head && verb != http::verb::post) {
    SendPlainError(conn, run, 501, "Not Implemented");
    return false;
  }
  TakeForwardedFor(run, msg, client);
  THttpRequest req;
  req.client_ip = client.text;
  req.method = std::string(msg.method_string());
  std::string_view target = msg.target();
  req.request_line = req.method + " " + std::string(target) + " HTTP/" +
                     std::to_string(msg.version() / 10) + "." + std::to_string(msg.version() % 10);
  auto decoded = DecodeTarget(target);
  if (!decoded) {
    SendPlainError(conn, run, 400, "Bad Request");
    return false;
  }
  req.document = std::move(decoded->document);
  req.params = std::move(decoded->params);
  if (IsFormPost(msg)) {
    auto form = DecodeFormBody(msg.body());
    if (!form) {
      SendPlainError(conn, run, 400, "Bad Request");
      return false;
    }
    req.params.insert(req.params.end(), form->begin(), form->end());
  }
  req.host = std::string(msg[http::field::host]);
  std::tie(req.auth_user, req.auth_password) = DecodeBasicCredentials(msg[http::field::authorization]);
  req.origin = std::string(msg[http::field::origin]);
  req.referer = std::string(msg[http::field::referer]);
  req.sec_fetch_site = std::string(msg["Sec-Fetch-Site"]);
  req.accept = std::string(msg[http::field::accept]);
  req.user_agent = std::string(msg[http::field::user_agent]);
  for (const auto& field : msg) {
    const std::string_view name = field.name_string();
    if (boost::beast::iequals(name.substr(0, 10), "Sec-Fetch-") ||
        boost::beast::iequals(name, "Upgrade-Insecure-Requests"))
      req.browser_header = true;
  }

  THttpResponse res(conn, verb == http::verb::head, run.server_software);
  try {
    if (run.handler) run.handler(req, res);
    res.Finish();
  } catch (...) {
    // The client went away; there is nobody left to tell.
  }
  return conn.HandedOver();
}

// Lets the client read the whole response before the socket closes: a close
// with unread input would reset the connection and could lose the response's tail.
void LingeringClose(Run& run, int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto deadline = Clock::now() + milliseconds(500);
  char sink[4096];
  while (!run.stopping && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, MillisLeft(deadline)) <= 0) continue;
    if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
  }
}

// How long a connection thread waits for its next connection before it ends.
constexpr milliseconds kIdleThreadWait{2000};

void ConnectionThread(std::shared_ptr<Run> run, std::list<Run::Conn>::iterator self, int fd) {
  { TMutexLock wait_for_registration(run->mu); }
  for (;;) {
    const bool handed = Serve(run, self, fd);
    if (!handed) LingeringClose(*run, fd);
    {
      TMutexLock lock(run->mu);
      self->fd = -1;  // from here on Stop no longer touches this descriptor
      if (!handed) --run->open_count;  // a handed socket counts until it is closed
    }
    run->cv.NotifyAll();
    if (!handed) ::close(fd);

    TMutexLock lock(run->mu);
    if (run->stopping) break;
    run->idle.push_back(&*self);
    self->wake.WaitFor(lock, kIdleThreadWait, [&] { return self->next_fd >= 0 || run->stopping.load(); });
    if (self->next_fd < 0) {  // nothing came (or the server stops): this thread ends
      std::erase(run->idle, &*self);
      break;
    }
    fd = std::exchange(self->next_fd, -1);  // the accept loop registered it and counted it open
  }
  TMutexLock lock(run->mu);
  self->done = true;
  run->cv.NotifyAll();
}

// Joins the threads of finished connections.
void Reap(Run& run, bool all) {
  std::list<Run::Conn> finished;
  {
    TMutexLock lock(run.mu);
    for (auto it = run.conns.begin(); it != run.conns.end();) {
      auto next = std::next(it);
      if (it->done || all) finished.splice(finished.end(), run.conns, it);
      it = next;
    }
  }
  for (auto& c : finished) {
    if (c.done)
      c.thread.join();  // it has left its last lock and is returning
    else
      c.thread.detach();  // still busy past the stop limit; it keeps `run` alive
  }
}

// How long the accept loop waits for displaced connections to close before it
// refuses the connection that needs their room. New clients queue in the
// listening socket's backlog meanwhile.
constexpr milliseconds kRoomWait{3000};

// The admission's verdict on a new connection; a refused one is closed at once.
bool Admitted(Run& run, int fd, const sockaddr_storage& addr) {
  const auto address = SocketAddress(reinterpret_cast<const sockaddr*>(&addr));
  const std::string text = address ? FormatIpAddress(*address) : std::string();
  const auto give_up = Clock::now() + kRoomWait;
  for (;;) {
    int open;
    {
      TMutexLock lock(run.mu);
      open = run.open_count;
    }
    const auto verdict = run.admission->Admit(fd, text, open, Clock::now());
    if (verdict == TConnectionAdmission::TVerdict::kAdmit) return true;
    if (verdict != TConnectionAdmission::TVerdict::kWaitForRoom || Clock::now() >= give_up) break;
    // Every close notifies the component's condition.
    TMutexLock lock(run.mu);
    run.cv.WaitUntil(lock, std::min(give_up, Clock::now() + milliseconds(100)),
                     [&]() REQUIRES(run.mu) { return run.stopping.load() || run.open_count < open; });
    if (run.stopping) break;
  }
  run.refused->Add();
  RefuseConnection(fd, true, run.server_software);
  return false;
}

// How often the accept loop releases the threads of ended connections while
// nobody connects.
constexpr int kReapMillis = 500;

void AcceptLoop(std::shared_ptr<Run> run) {
  for (;;) {
    // Woken by a client or by Stop's shutdown of the listening socket.
    pollfd p{run->listen_fd, POLLIN, 0};
    if (::poll(&p, 1, kReapMillis) == 0) {
      Reap(*run, false);
      continue;
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd = ::accept4(run->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    if (run->stopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;  // the client left before we took it
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(milliseconds(100));
        continue;
      }
      return;
    }
    if (!Admitted(*run, fd, addr)) continue;
    int sndbuf = run->limits.send_buffer_bytes;
    if (sndbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    Reap(*run, false);
    TMutexLock lock(run->mu);
    if (!run->idle.empty()) {  // a waiting thread takes it
      Run::Conn* c = run->idle.back();
      run->idle.pop_back();
      c->fd = fd;
      c->next_fd = fd;
      ++run->open_count;
      c->wake.NotifyOne();
      continue;
    }
    run->conns.emplace_back();
    auto it = std::prev(run->conns.end());
    it->fd = fd;
    ++run->open_count;
    try {
      it->thread = std::thread(ConnectionThread, run, it, fd);
    } catch (const std::system_error&) {  // no thread to be had: refuse this one
      run->conns.erase(it);
      --run->open_count;
      run->admission->Done(fd);
      ::close(fd);
    }
  }
}

}  // namespace

THttpComponent::THttpComponent() = default;

THttpComponent::~THttpComponent() { Stop(); }

void THttpComponent::SetHandler(Handler handler) { handler_ = std::move(handler); }
void THttpComponent::SetServerSoftware(std::string name) { server_software_ = std::move(name); }
void THttpComponent::SetLimits(const THttpLimits& limits) { limits_ = limits; }
void THttpComponent::SetWaitHook(WaitHook hook) { wait_hook_ = std::move(hook); }

void THttpComponent::Start() {
  if (Active()) return;
  auto run = std::make_shared<Run>();
  run->handler = handler_;
  run->server_software = server_software_;
  run->limits = limits_;
  run->trusted_proxies = trusted_proxies_;
  boost::system::error_code ec;
  using asio::ip::tcp;
  auto fail = [&](const char* what) {
    throw std::runtime_error("Could not " + std::string(what) + " port " + std::to_string(port_) +
                             ": " + ec.message());
  };
  if (port_ < 0 || port_ > 65535) {
    ec = asio::error::invalid_argument;
    fail("listen on");
  }
  tcp::endpoint endpoint(asio::ip::address_v6::any(), static_cast<unsigned short>(port_));
  if (!listen_address_.empty()) {
    const auto address = asio::ip::make_address(listen_address_, ec);
    if (ec)
      throw std::runtime_error("Could not listen on " + listen_address_ + ": not an IP address");
    endpoint.address(address);
  }
  run->acceptor.open(endpoint.protocol(), ec);
  if (ec && listen_address_.empty()) {  // no IPv6 on this host: every IPv4 address
    endpoint = tcp::endpoint(asio::ip::address_v4::any(), endpoint.port());
    run->acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) fail("open a socket for");
  // IPv4 clients too on the IPv6 socket, whatever the host's default.
  if (endpoint.protocol() == tcp::v6()) run->acceptor.set_option(asio::ip::v6_only(false), ec);
  run->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  run->acceptor.bind(endpoint, ec);
  if (ec) fail("bind");
  run->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fail("listen on");
  run->port = run->acceptor.local_endpoint(ec).port();
  run->listen_fd = run->acceptor.native_handle();
  ::fcntl(run->listen_fd, F_SETFL, ::fcntl(run->listen_fd, F_GETFL) | O_NONBLOCK);  // poll decides when to accept
  run->refused = &refused_;
  // Its connection thread sees the end at once, stops waiting and closes it.
  run->admission = std::make_unique<TConnectionAdmission>(run->limits.admission,
                                                          [refused = run->refused](int fd) {
                                                            ::shutdown(fd, SHUT_RDWR);
                                                            refused->Add();
                                                          });
  run->accept_thread = std::thread(AcceptLoop, run);
  TMutexLock lock(run_mu_);
  run_ = std::move(run);
}

std::shared_ptr<THttpComponent::Run> THttpComponent::CurrentRun() const {
  TMutexLock lock(run_mu_);
  return run_;
}

void THttpComponent::Stop() {
  std::shared_ptr<Run> run = CurrentRun();
  // A stop that serves the owner loop while it waits may be asked again from there.
  if (!run || run->stopping.exchange(true)) return;
  // Closing the acceptor would not wake a blocked accept(); shutting it down does.
  ::shutdown(run->listen_fd, SHUT_RDWR);
  run->accept_thread.join();
  boost::system::error_code ec;
  run->acceptor.close(ec);
  {
    TMutexLock lock(run->mu);
    for (auto& c : run->conns)
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    for (int fd : run->handed) ::shutdown(fd, SHUT_RDWR);  // their holders see it and close them
    for (Run::Conn* c : run->idle) c->wake.NotifyOne();
  }
  // Every connection closed and every connection thread at its end (the
  // waiting ones were woken above).
  auto ended = [&run]() REQUIRES(run->mu) {
    return run->open_count == 0 && std::all_of(run->conns.begin(), run->conns.end(), [](auto& c) { return c.done; });
  };
  auto all_ended = [&run, &ended] {
    TMutexLock lock(run->mu);
    return ended();
  };
  if (wait_hook_) {
    wait_hook_(all_ended, limits_.stop_wait);
  } else {
    TMutexLock lock(run->mu);
    run->cv.WaitFor(lock, limits_.stop_wait, ended);
  }
  Reap(*run, true);
  TMutexLock lock(run_mu_);
  run_.reset();
}

bool THttpComponent::Active() const {
  TMutexLock lock(run_mu_);
  return run_ != nullptr;
}

int THttpComponent::ListeningPort() const {
  TMutexLock lock(run_mu_);
  return run_ ? run_->port : 0;
}

int THttpComponent::ConnectionThreads() const {
  const std::shared_ptr<Run> run = CurrentRun();
  if (!run) return 0;
  TMutexLock lock(run->mu);
  return static_cast<int>(run->conns.size());
}

int THttpComponent::ConnectionCount() const {
  const std::shared_ptr<Run> run = CurrentRun();
  if (!run) return 0;
  TMutexLock lock(run->mu);
  return run->open_count;
}

}  // namespace lumotra
