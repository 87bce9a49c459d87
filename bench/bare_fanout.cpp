/*
 * Serves multipart JPEG streams from a set of epoll threads that share one loopback port. Start
 * opens the listeners and inboxes and then launches the loops; Stop signals them, joins them and
 * adds up their figures. Inside a loop, an accepted connection collects its request, is routed to
 * the loop owning its channel, and joins that channel's viewer list. A timer tick or camera data
 * then replaces the channel's current frame and starts it on the idle viewers. Loops keep
 * connections and channels in local variables, so only the inboxes need a mutex.
 */
#include "bare_fanout.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "bench_util.h"
#include "camera_stamp.h"

namespace lumotra::bench {

namespace {
// Checked only while the blank line ending the request has not arrived; a request growing past
// this closes the connection.
constexpr size_t kMaxRequest = 8192;
// Applies to one loop's own connection map at accept time, not to the server as a whole.
constexpr int kMaxConnections = 20000;
const std::string kResponseHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=myboundary\r\n"
    "Server: Stream Server\r\nCache-control: no-cache\r\nPragma: no-cache\r\nConnection: "
    "close\r\n\r\n";
}  // namespace

// Belongs to one loop at a time, through the unique_ptr in that loop's map or in an inbox. Viewer
// lists hold raw pointers to it, so it must leave its list before it is destroyed.
struct TBareFanout::Conn {
  int fd = -1;
  int channel = 1;
  size_t slot = 0;  // index in its channel's viewer list
  bool streaming = false;
  // The HTTP response header goes out in front of the first part only; later parts begin with the
  // CRLF that closes the previous one.
  bool first_part = true;
  std::string request;
  // The part in flight: head (small, per connection) then the shared frame.
  std::string head;
  // Null means idle. The reference keeps the bytes alive while a slow viewer drains them, even
  // after the channel has moved on to newer frames.
  std::shared_ptr<const std::string> frame;
  size_t sent = 0;  // bytes of head + frame written so far
  bool busy() const { return frame != nullptr; }
};

// Viewers handed from the loop that accepted them to the loop of their channel.
struct TBareFanout::Inbox {
  std::mutex mu;
  std::vector<std::unique_ptr<Conn>> conns;
  int wake_fd = -1;
};

TBareFanout::TBareFanout(int frame_bytes, double fps, double max_seconds, int threads, int channels)
    : fps_(fps), max_seconds_(max_seconds), thread_count_(threads), channels_(channels) {
  // Four bytes is the smallest frame that has room for both two-byte markers written below.
  if (frame_bytes < 4 || fps <= 0 || threads < 1 || threads > 64 || channels < 1 || channels > 1024)
    throw std::invalid_argument("bad frame size, rate, threads or channels");
  // Two fill values make consecutive frames differ in content while keeping the same size.
  for (char fill : {'\x11', '\x22'}) {
    std::string f(static_cast<size_t>(frame_bytes), fill);
    f[0] = '\xFF', f[1] = '\xD8', f[f.size() - 2] = '\xFF', f[f.size() - 1] = '\xD9';
    frames_.push_back(std::move(f));
  }
}

namespace {
// A copy of `base` carrying the demo camera's comment stamp right after the
// start marker, so the load tool measures this fan-out's latency (tick to
// last byte) as it measures the relay's (camera to last byte).
std::shared_ptr<const std::string> Stamped(const std::string& base, int64_t frame) {
  const std::string text = "lumotra-democam steady_us=" + std::to_string(MonotonicMicros()) +
                           " frame=" + std::to_string(frame);
  auto f = std::make_shared<std::string>(base);
  const size_t length = text.size() + 2;
  // Needs room for the start marker (2), the segment's marker and length (4), the text and the end
  // marker (2); a smaller frame goes out unstamped.
  if (f->size() < 2 + 4 + text.size() + 2) return f;
  std::string segment = "\xFF\xFE";
  // The length is big-endian and counts its own two bytes but not the marker. A text of 50
  // characters gives 52, written as 00 34.
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  segment += text;
  // Overwrites as many filler bytes as the segment has, so the frame keeps its size and its end
  // marker stays in place.
  f->replace(2, segment.size(), segment);
  return f;
}
}  // namespace

// Threads are joined before any descriptor is closed, since running loops still use the listeners,
// the inbox wake-ups and the stop event.
TBareFanout::~TBareFanout() {
  Stop();
  for (int fd : listen_fds_) close(fd);
  for (auto& inbox : inboxes_) close(inbox->wake_fd);
  if (stop_fd_ >= 0) close(stop_fd_);
}

int TBareFanout::OwnerOf(int channel) const {
  // Channels are dealt out round-robin: with 4 threads, channels 1 and 5 go to loop 0 and channel
  // 6 to loop 1.
  return channels_ == 1 ? -1 : (channel - 1) % thread_count_;
}

void TBareFanout::UseCameras(std::vector<int> ports, std::string path) {
  camera_ports_ = std::move(ports);
  camera_path_ = std::move(path);
}

// Throws when a socket cannot be opened or bound. The threads are launched last, once everything
// they index is in place.
void TBareFanout::Start() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < thread_count_; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // Stored before the calls that can fail, so the destructor closes it if Start throws.
    listen_fds_.push_back(fd);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Must be set before bind: it lets the later sockets bind the port the first one received.
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    socklen_t len = sizeof addr;
    // The first bind uses port 0 and the kernel picks one. getsockname writes it back into addr,
    // so the following rounds bind that same port.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4096) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // All inboxes exist before any thread starts, because a loop may hand a viewer to any other
  // loop.
  for (size_t i = 0; i < listen_fds_.size(); ++i) {
    inboxes_.push_back(std::make_unique<Inbox>());
    inboxes_.back()->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  // Sized once before the threads start, as each loop holds a reference to its element.
  loop_figures_.resize(listen_fds_.size());
  for (size_t i = 0; i < listen_fds_.size(); ++i)
    threads_.emplace_back([this, i] { Loop(static_cast<int>(i), loop_figures_[i]); });
}

// Also needed after the loops ended at their deadline, since the totals are built here. A second
// call returns at once and leaves the totals alone.
void TBareFanout::Stop() {
  if (threads_.empty()) return;
  uint64_t one = 1;
  (void)!write(stop_fd_, &one, sizeof one);  // stays readable: every loop sees it
  // The loops update their figures without a lock, so the sums may only be read after the join.
  for (auto& t : threads_) t.join();
  threads_.clear();
  figures_ = {};
  for (const auto& f : loop_figures_) {
    figures_.cpu_seconds += f.cpu_seconds;
    figures_.bytes_written += f.bytes_written;
    figures_.parts += f.parts;
    figures_.skipped += f.skipped;
    figures_.missed_ticks += f.missed_ticks;
    figures_.camera_frames += f.camera_frames;
    figures_.viewers += f.viewers;
  }
}

namespace {
// epoll keys: the kind in the high half, a descriptor or channel in the low.
enum Key : uint64_t { kListener = 1, kStop, kInbox, kTick, kConn, kCamera };
// A connection on descriptor 12 becomes 0x50000000C. The cast to 32 bits keeps a negative value
// from spreading its sign into the kind.
uint64_t KeyOf(Key kind, int value) {
  return (uint64_t{kind} << 32) | static_cast<uint32_t>(value);
}

// The channel a viewer's request names.
int RequestedChannel(const std::string& request, int channels) {
  const size_t at = request.find("channel=");
  // Only the first line of the request counts; a match in a later header gives channel 1.
  if (at == std::string::npos || at > request.find("\r\n")) return 1;
  // Skips the 8 characters of "channel=". atoi stops at the first non-digit, so "channel=3
  // HTTP/1.1" gives 3, and text without a number gives 0, which falls back to 1.
  const int n = std::atoi(request.c_str() + at + 8);
  return n >= 1 && n <= channels ? n : 1;
}

// A non-blocking socket on 127.0.0.1:port that has asked for `target`; -1 on failure.
int OpenCamera(int port, const std::string& target) {
  // Left blocking for connect and send, so the calling loop waits here during its setup;
  // non-blocking mode is switched on only after the request has gone out.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    if (fd >= 0) close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Takes the newest complete image (start to end marker) out of the first
// `used` bytes of `in`, moving what follows it to the front; null when none is
// complete. `scanned`: how far an unfinished image was searched for its end
// already (each byte is searched once).
std::shared_ptr<const std::string> CutNewest(std::vector<char>& in, size_t& used, size_t& scanned,
                                             uint64_t& cut) {
  std::shared_ptr<const std::string> newest;
  const char* data = in.data();
  size_t from = 0;  // bytes before it are taken or dropped
  for (;;) {
    const void* s = memmem(data + from, used - from, "\xFF\xD8", 2);
    if (!s) {
      // Keeps the last byte, so a start marker split across two reads is still found once its
      // second byte arrives.
      from = used > from ? used - 1 : from;  // an FF may begin a marker
      break;
    }
    const size_t start = static_cast<const char*>(s) - data;
    // Steps back one byte because the previous data may have ended in the FF of an end marker.
    // With 100 bytes searched, the next search begins at offset 99.
    const size_t look = std::max(start + 2, scanned > 0 ? scanned - 1 : 0);
    const void* e = memmem(data + look, used - look, "\xFF\xD9", 2);
    if (!e) {
      from = start;
      scanned = used - start;  // relative to the image's start, which the move below puts first
      break;
    }
    scanned = 0;
    const size_t end = static_cast<const char*>(e) - data + 2;
    // An older complete image is replaced here, so viewers skip it, though it still counts in
    // `cut`.
    newest = std::make_shared<const std::string>(data + start, end - start);
    from = end;
    ++cut;
  }
  // The regions may overlap, hence memmove. An unfinished image now starts at offset 0, which is
  // what `scanned` is measured from.
  std::memmove(in.data(), data + from, used - from);
  used -= from;
  return newest;
}
}  // namespace

// Thread body: sets up its channels, then handles events until the stop event or the deadline.
// Viewer connections are watched edge-triggered, everything else level-triggered.
void TBareFanout::Loop(int index, TBareFanoutFigures& figures) {
  const double cpu0 = ThreadCpuSeconds();
  const double deadline = Seconds() + max_seconds_;
  const int listen_fd = listen_fds_[static_cast<size_t>(index)];
  Inbox& inbox = *inboxes_[static_cast<size_t>(index)];
  int ep = epoll_create1(EPOLL_CLOEXEC);
  auto add = [ep](int fd, uint64_t key, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = key;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  };
  add(listen_fd, KeyOf(kListener, 0), EPOLLIN);
  add(stop_fd_, KeyOf(kStop, 0), EPOLLIN);
  add(inbox.wake_fd, KeyOf(kInbox, 0), EPOLLIN);

  // The channels this loop serves, each with its tick, its latest frame and its viewers.
  struct Channel {
    int timer = -1;
    int camera = -1;  // the camera's socket, with cameras
    std::vector<char>
        in;  // what the camera sent and no image was cut from yet: its first `used` bytes
    size_t used = 0;
    size_t scanned = 0;
    int64_t frame_index = 0;
    std::shared_ptr<const std::string> current;
    std::vector<Conn*> viewers;
  };
  // Indexed by channel number, so entry 0 stays unused, and channels owned by other loops keep
  // their empty defaults.
  std::vector<Channel> channels(static_cast<size_t>(channels_) + 1);
  const double p = 1.0 / fps_;
  for (int c = 1; c <= channels_; ++c) {
    // With one channel the owner is -1 and every loop sets it up, each with its own timer or
    // camera connection.
    if (OwnerOf(c) != -1 && OwnerOf(c) != index) continue;
    Channel& ch = channels[static_cast<size_t>(c)];
    // Gives a viewer that joins before the first tick or camera image something to receive, so
    // begin_stream never meets a null frame.
    ch.current = Stamped(frames_[0], 1);
    if (!camera_ports_.empty()) {
      const int port = camera_ports_[camera_ports_.size() == 1
                                         ? 0
                                         : static_cast<size_t>(c - 1) % camera_ports_.size()];
      std::string target = camera_path_;
      if (const size_t at = target.find("{channel}"); at != std::string::npos)
        target.replace(at, 9, std::to_string(c));
      ch.camera = OpenCamera(port, target);
      if (ch.camera >= 0) add(ch.camera, KeyOf(kCamera, c), EPOLLIN);
      continue;
    }
    ch.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    auto to_timespec = [](double seconds) {
      return timespec{static_cast<time_t>(seconds),
                      static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
    };
    itimerspec period{};
    period.it_interval = to_timespec(p);
    // At 25 fps with 4 channels the period is 40 ms and the first ticks fall at 40, 50, 60 and 70
    // ms. The added whole period also keeps the value above zero, which would leave the timer
    // disarmed.
    period.it_value =
        to_timespec(p * (1 + double(c - 1) / channels_));  // phases spread over the period
    timerfd_settime(ch.timer, 0, &period, nullptr);
    add(ch.timer, KeyOf(kTick, c), EPOLLIN);
  }

  std::unordered_map<int, std::unique_ptr<Conn>> conns;
  // Removes in constant time by moving the last viewer into the freed slot and updating its index.
  // List order is not kept.
  auto unlist = [&](Conn& c) {
    if (!c.streaming) return;
    std::vector<Conn*>& list = channels[static_cast<size_t>(c.channel)].viewers;
    list[c.slot] = list.back();
    list[c.slot]->slot = c.slot;
    list.pop_back();
  };
  // Destroys the Conn, so the reference passed in is dead afterwards; the descriptor is copied
  // first because it is also the map key.
  auto drop = [&](Conn& c) {
    unlist(c);
    int fd = c.fd;
    close(fd);
    conns.erase(fd);
  };
  // Writes what is left of the part in flight; false when the viewer is gone.
  auto pump = [&](Conn& c) {
    while (c.busy()) {
      const size_t head = c.head.size(), total = head + c.frame->size();
      iovec iov[2];
      int n_iov = 0;
      // With a 90-byte head and 100 bytes sent, the head is left out and the frame resumes at
      // offset 10. With 40 sent, the last 50 head bytes go first, followed by the whole frame.
      if (c.sent < head) iov[n_iov++] = {c.head.data() + c.sent, head - c.sent};
      size_t frame_off = c.sent > head ? c.sent - head : 0;
      iov[n_iov++] = {const_cast<char*>(c.frame->data()) + frame_off, c.frame->size() - frame_off};
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<size_t>(n_iov);
      ssize_t n = sendmsg(c.fd, &msg, MSG_NOSIGNAL);
      // A full socket buffer is not a failure: `sent` keeps the position and the next EPOLLOUT
      // resumes from there.
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      figures.bytes_written += static_cast<uint64_t>(n);
      c.sent += static_cast<size_t>(n);
      if (c.sent == total) {
        c.frame = nullptr;
        ++figures.parts;
      }
    }
    return true;
  };
  // Call only on an idle viewer, as it overwrites the head and offset of whatever is in flight.
  auto start_part = [&](Conn& c) {
    const std::shared_ptr<const std::string>& current =
        channels[static_cast<size_t>(c.channel)].current;
    c.head.clear();
    if (c.first_part)
      c.head = kResponseHeader;
    else
      c.head = "\r\n";
    c.head += "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
              std::to_string(current->size()) + "\r\n\r\n";
    c.first_part = false;
    // Shares the frame rather than copying it; a later tick replaces the channel's pointer, not
    // these bytes.
    c.frame = current;
    c.sent = 0;
    return pump(c);
  };
  // A viewer whose request is complete joins its channel's list and gets its first part.
  auto begin_stream = [&](Conn& c) {
    c.streaming = true;
    ++figures.viewers;
    std::vector<Conn*>& list = channels[static_cast<size_t>(c.channel)].viewers;
    // The slot is the index the push below will fill; unlist relies on it.
    c.slot = list.size();
    list.push_back(&c);
    return start_part(c);
  };

  std::vector<epoll_event> events(1024);
  bool running = true;
  while (running) {
    double left = deadline - Seconds();
    if (left <= 0) break;
    // Waits at most 201 ms. The added millisecond keeps a remainder below 1 ms from becoming a
    // zero timeout that would spin.
    int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()),
                       static_cast<int>(std::min(left, 0.2) * 1000) + 1);
    for (int i = 0; i < n && running; ++i) {
      const Key kind = static_cast<Key>(events[i].data.u64 >> 32);
      const int value = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
      if (kind == kStop) {
        running = false;
      } else if (kind == kListener) {
        // Bounded so that a burst of connections cannot hold up ticks; the level-triggered
        // listener reports the rest on the next wait.
        for (int k = 0; k < 256; ++k) {
          int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) break;
          if (conns.size() >= kMaxConnections) {
            close(fd);
            continue;
          }
          int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          auto c = std::make_unique<Conn>();
          c->fd = fd;
          conns.emplace(fd, std::move(c));
          add(fd, KeyOf(kConn, fd), EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET);
        }
      } else if (kind == kInbox) {
        // The counter is cleared before the list is taken. A viewer pushed after the swap raises
        // it again, so its arrival is not lost.
        uint64_t count = 0;
        (void)!read(inbox.wake_fd, &count, sizeof count);
        std::vector<std::unique_ptr<Conn>> arrived;
        {
          std::lock_guard lock(inbox.mu);
          arrived.swap(inbox.conns);
        }
        for (auto& owned : arrived) {
          Conn& c = *owned;
          conns.emplace(c.fd, std::move(owned));
          // Adding the socket to this epoll set reports its present readiness, so events from
          // before the move are not missed.
          add(c.fd, KeyOf(kConn, c.fd), EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET);
          if (!begin_stream(c)) drop(c);
        }
      } else if (kind == kTick || kind == kCamera) {
        Channel& ch = channels[static_cast<size_t>(value)];
        if (kind == kCamera) {
          // Reads what has arrived, then sends the newest image cut from it.
          for (;;) {
            if (ch.in.size() < ch.used + 65536)
              ch.in.resize(ch.used + 65536);  // grows, never shrinks
            const ssize_t r = recv(ch.camera, ch.in.data() + ch.used, 65536, MSG_DONTWAIT);
            ch.used += static_cast<size_t>(std::max<ssize_t>(r, 0));
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {  // the camera is gone
              epoll_ctl(ep, EPOLL_CTL_DEL, ch.camera, nullptr);
              break;
            }
            // A short read ends the loop. Anything arriving later wakes the level-triggered socket
            // again.
            if (r < 65536) break;
          }
          std::shared_ptr<const std::string> newest =
              CutNewest(ch.in, ch.used, ch.scanned, figures.camera_frames);
          // No complete image yet: the viewers keep their current frame and nothing is counted as
          // skipped.
          if (!newest) continue;
          ch.current = std::move(newest);
        } else {
          uint64_t expirations = 0;
          (void)!read(ch.timer, &expirations, sizeof expirations);
          // Three expirations mean two missed ticks; still only one new frame is made for them.
          if (expirations > 1) figures.missed_ticks += expirations - 1;
          ++ch.frame_index;
          ch.current = Stamped(frames_[static_cast<size_t>(ch.frame_index) % frames_.size()],
                               ch.frame_index + 1);
        }
        // Dropping a viewer reorders the list being walked, so failed ones are collected and
        // dropped afterwards.
        std::vector<Conn*> gone;
        for (Conn* c : ch.viewers) {
          if (c->busy()) {
            ++figures.skipped;
          } else if (!start_part(*c)) {
            gone.push_back(c);
          }
        }
        for (Conn* c : gone) drop(*c);
      } else {
        auto it = conns.find(value);
        // An earlier event in the same batch may already have dropped this connection.
        if (it == conns.end()) continue;
        Conn& c = *it->second;
        const uint32_t ev = events[i].events;
        if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
          // Edge-triggered: read until the socket is empty.
          char buf[2048];
          bool closed = (ev & (EPOLLHUP | EPOLLERR)) != 0;
          for (int k = 0; k < 64 && !closed; ++k) {
            ssize_t r = read(c.fd, buf, sizeof buf);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) closed = true;
            if (r <= 0) break;
            // Once streaming, input is read and discarded, which still reveals that the peer has
            // closed.
            if (!c.streaming) c.request.append(buf, static_cast<size_t>(r));
          }
          if (!closed && !c.streaming) {
            if (c.request.find("\r\n\r\n") != std::string::npos) {
              c.channel = RequestedChannel(c.request, channels_);
              c.request.clear();
              c.request.shrink_to_fit();
              const int owner = OwnerOf(c.channel);
              if (owner != -1 && owner != index) {
                // Another loop serves this channel: the viewer moves there.
                epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                Inbox& there = *inboxes_[static_cast<size_t>(owner)];
                {
                  std::lock_guard lock(there.mu);
                  // Ownership leaves this thread here and `c` must not be touched again; the entry
                  // erased below holds only an empty pointer.
                  there.conns.push_back(std::move(it->second));
                }
                conns.erase(it);
                // Signalled after the push, so the woken loop finds the viewer in its inbox.
                uint64_t one = 1;
                (void)!write(there.wake_fd, &one, sizeof one);
                continue;
              }
              closed = !begin_stream(c);
            } else if (c.request.size() > kMaxRequest) {
              closed = true;
            }
          }
          if (closed) {
            drop(c);
            continue;
          }
        }
        // Resumes a part that met a full socket; for an idle viewer pump returns true at once.
        if ((ev & EPOLLOUT) && !pump(c)) drop(c);
      }
    }
  }
  for (auto& [fd, c] : conns) close(fd);
  conns.clear();
  for (Channel& ch : channels) {
    if (ch.timer >= 0) close(ch.timer);
    if (ch.camera >= 0) close(ch.camera);
  }
  close(ep);
  figures.cpu_seconds = ThreadCpuSeconds() - cpu0;
}

}  // namespace lumotra::bench
