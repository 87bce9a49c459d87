#include "fanout_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "multipart_counter.h"

namespace lumotra::bench {
namespace {

constexpr int kMaxRetries = 20;          // per viewer, for empty answers
constexpr double kRetryDelay = 0.5;      // seconds
constexpr int kReadsPerEvent = 16;       // fairness between viewers
constexpr size_t kHeaderRead = 1024;     // bytes read while headers are expected

struct Viewer {
  int fd = -1;
  bool connected = false;
  bool done = false;  // closed for good
  int retries = 0;
  double retry_at = 0;
  std::unique_ptr<TMultipartCounter> counter;
  uint64_t window_parts = 0;
  size_t request_sent = 0;
};

class LoadRun {
 public:
  explicit LoadRun(const TLoadOptions& o) : options_(o) {
    auto addr = LoopbackAddress(o.host);
    if (!addr) throw std::invalid_argument("not a loopback address: " + o.host);
    if (o.port <= 0 || o.port > 65535) throw std::invalid_argument("bad port");
    if (o.viewers < 1 || o.viewers > 100000) throw std::invalid_argument("bad viewer count");
    address_.sin_family = AF_INET;
    address_.sin_port = htons(static_cast<uint16_t>(o.port));
    address_.sin_addr = *addr;
    request_ = "GET " + o.path + " HTTP/1.1\r\nHost: " + o.host + ":" + std::to_string(o.port) + "\r\n";
    if (!o.user.empty()) request_ += "Authorization: Basic " + Base64(o.user + ":" + o.password) + "\r\n";
    request_ += "User-Agent: lumotra-fanout-load\r\nConnection: close\r\n\r\n";
    scratch_.resize(1 << 20);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) throw std::runtime_error("epoll_create1 failed");
  }
  ~LoadRun() {
    for (auto& v : viewers_)
      if (v.fd >= 0) close(v.fd);
    close(epoll_);
  }

  TLoadResult Run() {
    const double cpu0 = ThreadCpuSeconds();
    const double start = Seconds();
    window_start_ = start + options_.warmup_seconds;
    const double deadline = window_start_ + options_.seconds;
    viewers_.resize(options_.viewers);
    for (size_t i = 0; i < viewers_.size(); ++i) Connect(i);

    std::vector<epoll_event> events(512);
    double last_retry_scan = start;
    while (true) {
      double now = Seconds();
      if (now >= deadline) break;
      int timeout_ms = static_cast<int>(std::min(0.1, deadline - now) * 1000) + 1;
      int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout_ms);
      if (n < 0 && errno != EINTR) break;
      now = Seconds();
      for (int i = 0; i < n; ++i) Handle(events[i].data.u32, events[i].events, now);
      if (pending_retries_ > 0 && now - last_retry_scan > 0.05) {
        last_retry_scan = now;
        for (size_t i = 0; i < viewers_.size(); ++i)
          if (!viewers_[i].done && viewers_[i].fd < 0 && viewers_[i].retry_at <= now) {
            --pending_retries_;
            Connect(i);
          }
      }
    }
    result_.run_seconds = Seconds() - start;
    result_.window_seconds = deadline - window_start_;
    result_.cpu_seconds = ThreadCpuSeconds() - cpu0;
    return Finish();
  }

 private:
  void Connect(size_t i) {
    Viewer& v = viewers_[i];
    v.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (v.fd < 0) {
      ++result_.connect_failures;
      v.done = true;
      return;
    }
    int one = 1;
    setsockopt(v.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    v.counter = std::make_unique<TMultipartCounter>();
    v.connected = false;
    v.request_sent = 0;
    int rc = connect(v.fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
    if (rc < 0 && errno != EINPROGRESS) {
      ++result_.connect_failures;
      Close(v, true);
      return;
    }
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    ev.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, v.fd, &ev);
  }

  void Close(Viewer& v, bool for_good) {
    if (v.fd >= 0) close(v.fd);  // also leaves the epoll set
    v.fd = -1;
    v.done = for_good;
  }

  void Handle(uint32_t index, uint32_t events, double now) {
    Viewer& v = viewers_[index];
    if (v.fd < 0) return;
    if (!v.connected) {
      int error = 0;
      socklen_t len = sizeof error;
      getsockopt(v.fd, SOL_SOCKET, SO_ERROR, &error, &len);
      if (error != 0 || (events & EPOLLERR)) {
        ++result_.connect_failures;
        Close(v, true);
        return;
      }
      if (!(events & EPOLLOUT)) return;
      v.connected = true;
    }
    if (v.request_sent < request_.size()) {
      ssize_t n = send(v.fd, request_.data() + v.request_sent, request_.size() - v.request_sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) {
        ++result_.connect_failures;
        Close(v, true);
        return;
      }
      if (n > 0) v.request_sent += static_cast<size_t>(n);
      if (v.request_sent == request_.size()) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u32 = index;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, v.fd, &ev);
      }
      return;
    }
    Read(v, now);
  }

  void Read(Viewer& v, double now) {
    TMultipartCounter& c = *v.counter;
    const bool in_window = now >= window_start_;
    for (int k = 0; k < kReadsPerEvent; ++k) {
      ssize_t n;
      uint64_t parts;
      if (c.BodyRemaining() > 0) {
        // Body bytes are only counted: MSG_TRUNC drops them in the kernel
        // without copying them out, which keeps this tool cheap.
        size_t want = std::min(c.BodyRemaining(), scratch_.size());
        n = recv(v.fd, scratch_.data(), want, truncate_ ? MSG_TRUNC : 0);
        if (n < 0 && errno == EINVAL && truncate_) {
          truncate_ = false;
          continue;
        }
        parts = n > 0 ? c.SkipBody(static_cast<size_t>(n)) : 0;
      } else {
        n = recv(v.fd, scratch_.data(), kHeaderRead, 0);
        parts = n > 0 ? c.Feed(scratch_.data(), static_cast<size_t>(n)) : 0;
      }
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        Ended(v, now);
        return;
      }
      if (n == 0) {
        Ended(v, now);
        return;
      }
      result_.total_bytes += static_cast<uint64_t>(n);
      if (in_window) {
        result_.window_bytes += static_cast<uint64_t>(n);
        v.window_parts += parts;
      }
      if (c.state() == TMultipartCounter::State::kFramingError) {
        ++result_.framing_errors;
        Close(v, true);
        return;
      }
      if (c.state() == TMultipartCounter::State::kHttpError) {
        ++result_.http_errors;
        result_.last_error_status = c.status();
        Close(v, true);
        return;
      }
    }
  }

  // The server closed the connection.
  void Ended(Viewer& v, double now) {
    using State = TMultipartCounter::State;
    State s = v.counter->state();
    if (s == State::kStreaming) {
      ++result_.ended_early;
      Close(v, true);
    } else if (s == State::kNotAStream && v.retries < kMaxRetries) {
      ++result_.not_a_stream;
      ++v.retries;
      v.retry_at = now + kRetryDelay;
      ++pending_retries_;
      Close(v, false);
    } else {
      if (s == State::kNotAStream) ++result_.not_a_stream;
      else ++result_.connect_failures;
      Close(v, true);
    }
  }

  TLoadResult Finish() {
    std::vector<double> rates;
    result_.viewers = options_.viewers;
    for (auto& v : viewers_) {
      if (v.counter && v.counter->parts() > 0) ++result_.streaming;
      rates.push_back(double(v.window_parts) / result_.window_seconds);
    }
    result_.parts_per_second = SpreadOf(rates);
    result_.mb_per_second = double(result_.window_bytes) / result_.window_seconds / 1e6;
    return result_;
  }

  TLoadOptions options_;
  sockaddr_in address_{};
  std::string request_;
  std::vector<char> scratch_;
  int epoll_ = -1;
  double window_start_ = 0;
  std::vector<Viewer> viewers_;
  int pending_retries_ = 0;
  bool truncate_ = true;
  TLoadResult result_;
};

}  // namespace

TLoadResult RunLoad(const TLoadOptions& options) { return LoadRun(options).Run(); }

std::string FormatLoadResult(const TLoadResult& r) {
  char text[1024];
  snprintf(text, sizeof text,
           "viewers %d: streaming %d, empty answers %d, refused %d (last status %d), connect failures %d, "
           "framing errors %d, ended early %d\n"
           "parts/s per viewer: min %.2f, median %.2f, max %.2f over %.1f s\n"
           "delivered %.1f MB/s (%.3f GB over the whole run), load tool CPU %.2f s in %.1f s\n"
           "RESULT viewers=%d streaming=%d min=%.3f median=%.3f max=%.3f mbps=%.3f window=%.3f "
           "total_bytes=%llu client_cpu=%.3f run=%.3f errors=%d\n",
           r.viewers, r.streaming, r.not_a_stream, r.http_errors, r.last_error_status, r.connect_failures,
           r.framing_errors, r.ended_early, r.parts_per_second.min, r.parts_per_second.median,
           r.parts_per_second.max, r.window_seconds, r.mb_per_second, double(r.total_bytes) / 1e9, r.cpu_seconds,
           r.run_seconds, r.viewers, r.streaming, r.parts_per_second.min, r.parts_per_second.median,
           r.parts_per_second.max, r.mb_per_second, r.window_seconds, static_cast<unsigned long long>(r.total_bytes),
           r.cpu_seconds, r.run_seconds, r.http_errors + r.connect_failures + r.framing_errors + r.ended_early);
  return text;
}

}  // namespace lumotra::bench
