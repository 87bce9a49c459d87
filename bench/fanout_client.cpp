/*
 * Drives many HTTP viewers on non-blocking loopback sockets from one epoll loop and condenses what
 * they receive into one result. RunLoad builds a LoadRun and runs it once: the viewers connect,
 * send their request and read until the deadline. An epoll event goes through Handle to Read,
 * where each viewer's counter splits the answer into parts and reports them to PartArrived; Ended
 * sorts out finished connections. Byte totals cover the whole run, while rates and latencies use
 * only what arrives after the warm-up. Finish turns the tallies into figures once the loop is
 * over.
 */
#include "fanout_client.h"
#include "text/base64.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "camera_stamp.h"
#include "multipart_counter.h"

namespace lumotra::bench {
namespace {

// With the delay below, a viewer keeps asking for at least 10 s, 21 requests in all, before it is
// given up.
constexpr int kMaxRetries = 20;          // per viewer, for empty answers
constexpr double kRetryDelay = 0.5;      // seconds
constexpr int kReadsPerEvent = 16;       // fairness between viewers
constexpr size_t kHeaderRead = 1024;     // bytes read while headers are expected

// One viewer's connection and tallies. Once connecting has begun, an fd of -1 with done unset
// means the viewer waits for retry_at; with done set it is out for the rest of the run.
struct Viewer {
  int fd = -1;
  bool connected = false;
  bool done = false;  // closed for good
  int retries = 0;
  double retry_at = 0;
  // Made anew by each Connect, so a retry parses from the start. Stays null if the first socket()
  // fails, hence the tests in Finish.
  std::unique_ptr<TMultipartCounter> counter;
  uint64_t window_parts = 0;
  size_t request_sent = 0;
  const std::string* request = nullptr;
  int64_t last_frame = 0;  // the camera's number of the last stamped part
};

// The request of viewer `index`: its channel put into the path.
std::string Request(const TLoadOptions& o, int index) {
  // Only the first placeholder is replaced. Channels count from 1: with 3 channels, viewer 4 gets
  // 1 + 4 % 3 = 2.
  std::string path = o.path;
  const std::string key = "{channel}";
  if (size_t at = path.find(key); at != std::string::npos)
    path.replace(at, key.size(), std::to_string(1 + index % std::max(1, o.channels)));
  std::string r = "GET " + path + " HTTP/1.1\r\nHost: " + o.host + ":" + std::to_string(o.port) + "\r\n";
  if (!o.user.empty()) r += "Authorization: Basic " + EncodeBase64(o.user + ":" + o.password) + "\r\n";
  r += "User-Agent: lumotra-fanout-load\r\nConnection: close\r\n\r\n";
  return r;
}

// Picks the element at index q * size without interpolating; the input must be in ascending order.
// Ten samples at 0.50 give index 5, the sixth smallest, and the cap keeps a q of 1 on the last
// element.
double Percentile(const std::vector<int64_t>& sorted, double q) {
  if (sorted.empty()) return 0;
  size_t at = std::min(sorted.size() - 1, static_cast<size_t>(q * double(sorted.size())));
  return double(sorted[at]);
}

// Good for a single Run, since tallies are not reset. The counters' callbacks capture this, so the
// object must not move while they exist.
class LoadRun {
 public:
  explicit LoadRun(const TLoadOptions& o) : options_(o) {
    auto addr = LoopbackAddress(o.host);
    if (!addr) throw std::invalid_argument("not a loopback address: " + o.host);
    if (o.port <= 0 || o.port > 65535) throw std::invalid_argument("bad port");
    if (o.viewers < 1 || o.viewers > 100000) throw std::invalid_argument("bad viewer count");
    if (o.channels < 1 || o.channels > 100000) throw std::invalid_argument("bad channel count");
    address_.sin_family = AF_INET;
    address_.sin_port = htons(static_cast<uint16_t>(o.port));
    address_.sin_addr = *addr;
    for (int i = 0; i < std::min(o.viewers, o.channels); ++i) requests_.push_back(Request(o, i));
    scratch_.resize(1 << 20);
    // Opened after the checks that throw, because a constructor that throws never reaches the
    // destructor that closes it.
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
    for (size_t i = 0; i < viewers_.size(); ++i) viewers_[i].request = &requests_[i % requests_.size()];
    for (size_t i = 0; i < viewers_.size(); ++i) Connect(i);

    std::vector<epoll_event> events(512);
    double last_retry_scan = start;
    while (true) {
      double now = Seconds();
      if (now >= deadline) break;
      // Wakes about every 100 ms even without traffic, so that due retries are noticed. The added
      // millisecond makes up for the truncation: with 0.4 ms left the wait is 1 ms instead of a
      // spin on 0.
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
    v.counter->KeepBodyHead(kCameraStampHead);
    // Captures the index and looks the viewer up on each call. The callback runs inside the
    // counter, so PartArrived must not replace that counter, as Connect does.
    v.counter->OnPart = [this, i](std::string_view head) { PartArrived(viewers_[i], head); };
    v.connected = false;
    v.request_sent = 0;
    int rc = connect(v.fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
    // A non-blocking connect normally reports EINPROGRESS; Handle learns the outcome from SO_ERROR
    // when the first event comes.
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

  // With for_good false the viewer stays eligible for the retry scan in Run, so the caller must
  // also set retry_at and raise pending_retries_, as Ended does.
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
    const std::string& request = *v.request;
    if (v.request_sent < request.size()) {
      // The request may go out in pieces: request_sent marks where the next event resumes, and
      // EAGAIN leaves it unchanged. MSG_NOSIGNAL turns a closed peer into an error instead of a
      // SIGPIPE.
      ssize_t n = send(v.fd, request.data() + v.request_sent, request.size() - v.request_sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) {
        ++result_.connect_failures;
        Close(v, true);
        return;
      }
      if (n > 0) v.request_sent += static_cast<size_t>(n);
      if (v.request_sent == request.size()) {
        // An idle socket stays writable, so leaving EPOLLOUT armed would wake the level-triggered
        // loop over and over. Answer bytes already waiting raise EPOLLIN on the next wait.
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u32 = index;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, v.fd, &ev);
      }
      return;
    }
    Read(v, now);
  }

  // Reads until the socket is drained, the connection finishes or 16 reads are used up; leftovers
  // raise a new event because the epoll set is level-triggered. Headers and the wanted head of a
  // body go through Feed, the rest of the body through SkipBody.
  void Read(Viewer& v, double now) {
    TMultipartCounter& c = *v.counter;
    const bool in_window = now >= window_start_;
    // Set before reading, because the counter's callback has no argument that could carry it to
    // PartArrived.
    in_window_ = in_window;
    for (int k = 0; k < kReadsPerEvent; ++k) {
      ssize_t n;
      uint64_t parts;
      if (c.BodyRemaining() > 0 && c.BodyHeadWanted() == 0) {
        // Body bytes past the stamp are only counted: MSG_TRUNC drops them in
        // the kernel without copying them out, which keeps this tool cheap.
        size_t want = std::min(c.BodyRemaining(), scratch_.size());
        // The size stops at the end of the current body, or MSG_TRUNC would throw away the next
        // part's header. With 3 MiB remaining, one call asks for 1 MiB, the size of scratch_.
        n = recv(v.fd, scratch_.data(), want, truncate_ ? MSG_TRUNC : 0);
        if (n < 0 && errno == EINVAL && truncate_) {
          // One EINVAL switches every viewer to plain copying reads for the rest of the run; the
          // counting stays the same.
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

  // A part's last byte has just arrived; `head` holds its first bytes.
  void PartArrived(Viewer& v, std::string_view head) {
    TCameraStamp stamp;
    if (!ParseCameraStamp(head, &stamp)) return;
    if (in_window_) {
      latencies_us_.push_back(MonotonicMicros() - stamp.steady_us);
      // Frame 7 followed by frame 10 adds 10 - 7 - 1 = 2. The last number is also tracked during
      // the warm-up, so the window's first part has something to compare with.
      if (v.last_frame > 0 && stamp.frame > v.last_frame + 1)
        result_.frames_skipped += static_cast<uint64_t>(stamp.frame - v.last_frame - 1);
      if (stamp.frame == v.last_frame) ++result_.frames_repeated;
    }
    v.last_frame = stamp.frame;
  }

  // The server closed the connection.
  void Ended(Viewer& v, double now) {
    using State = TMultipartCounter::State;
    // Receive errors arrive here too, so the parser's state decides: a running stream ended early,
    // an empty answer earns a retry, and other states count as connect failures.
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
      // The empty answer after the last retry is counted as well, so one viewer can add up to 21.
      if (s == State::kNotAStream) ++result_.not_a_stream;
      else ++result_.connect_failures;
      Close(v, true);
    }
  }

  TLoadResult Finish() {
    std::vector<double> rates;
    result_.viewers = options_.viewers;
    uint64_t parts = 0, part_bytes = 0;
    for (auto& v : viewers_) {
      if (v.counter && v.counter->parts() > 0) ++result_.streaming;
      if (v.counter) parts += v.counter->parts(), part_bytes += v.counter->frame_bytes();
      rates.push_back(double(v.window_parts) / result_.window_seconds);
    }
    result_.mean_part_bytes = parts > 0 ? double(part_bytes) / double(parts) : 0;
    std::sort(latencies_us_.begin(), latencies_us_.end());
    result_.latency_samples = latencies_us_.size();
    result_.latency_p50_ms = Percentile(latencies_us_, 0.50) / 1000;
    result_.latency_p99_ms = Percentile(latencies_us_, 0.99) / 1000;
    result_.latency_max_ms = latencies_us_.empty() ? 0 : double(latencies_us_.back()) / 1000;
    result_.parts_per_second = SpreadOf(rates);
    result_.mb_per_second = double(result_.window_bytes) / result_.window_seconds / 1e6;
    return result_;
  }

  TLoadOptions options_;
  sockaddr_in address_{};
  std::vector<std::string> requests_;  // one per channel
  std::vector<char> scratch_;
  int epoll_ = -1;
  double window_start_ = 0;
  std::vector<Viewer> viewers_;
  int pending_retries_ = 0;
  bool truncate_ = true;
  bool in_window_ = false;  // of the read being handled
  std::vector<int64_t> latencies_us_;
  TLoadResult result_;
};

}  // namespace

// The temporary lives until the result is copied out; its destructor then closes the sockets still
// open at the deadline.
TLoadResult RunLoad(const TLoadOptions& options) { return LoadRun(options).Run(); }

std::string FormatLoadResult(const TLoadResult& r) {
  char stamps[256] = "";
  if (r.latency_samples > 0)
    snprintf(stamps, sizeof stamps,
             "camera to viewer latency: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %llu stamped parts; "
             "camera frames skipped %llu, repeated %llu\n",
             r.latency_p50_ms, r.latency_p99_ms, r.latency_max_ms, static_cast<unsigned long long>(r.latency_samples),
             static_cast<unsigned long long>(r.frames_skipped), static_cast<unsigned long long>(r.frames_repeated));
  // The errors field sums refusals, connect failures, framing errors and early ends, but not empty
  // answers: 3 empty answers and 1 refusal give errors=1.
  char text[2048];
  snprintf(text, sizeof text,
           "viewers %d: streaming %d, empty answers %d, refused %d (last status %d), connect failures %d, "
           "framing errors %d, ended early %d\n"
           "parts/s per viewer: min %.2f, median %.2f, max %.2f over %.1f s; mean part %.0f bytes\n"
           "delivered %.1f MB/s (%.3f GB over the whole run), load tool CPU %.2f s in %.1f s\n"
           "%s"
           "RESULT viewers=%d streaming=%d min=%.3f median=%.3f max=%.3f mbps=%.3f window=%.3f "
           "total_bytes=%llu window_bytes=%llu client_cpu=%.3f run=%.3f errors=%d part_bytes=%.0f "
           "latency_samples=%llu latency_p50=%.3f latency_p99=%.3f latency_max=%.3f frames_skipped=%llu frames_repeated=%llu\n",
           r.viewers, r.streaming, r.not_a_stream, r.http_errors, r.last_error_status, r.connect_failures,
           r.framing_errors, r.ended_early, r.parts_per_second.min, r.parts_per_second.median,
           r.parts_per_second.max, r.window_seconds, r.mean_part_bytes, r.mb_per_second, double(r.total_bytes) / 1e9,
           r.cpu_seconds, r.run_seconds, stamps, r.viewers, r.streaming, r.parts_per_second.min, r.parts_per_second.median,
           r.parts_per_second.max, r.mb_per_second, r.window_seconds, static_cast<unsigned long long>(r.total_bytes),
           static_cast<unsigned long long>(r.window_bytes), r.cpu_seconds, r.run_seconds,
           r.http_errors + r.connect_failures + r.framing_errors + r.ended_early, r.mean_part_bytes,
           static_cast<unsigned long long>(r.latency_samples), r.latency_p50_ms, r.latency_p99_ms, r.latency_max_ms,
           static_cast<unsigned long long>(r.frames_skipped), static_cast<unsigned long long>(r.frames_repeated));
  return text;
}

}  // namespace lumotra::bench
