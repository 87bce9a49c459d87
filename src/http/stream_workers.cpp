// Each worker runs one epoll loop. Invariants: a stream belongs to exactly
// one worker from Adopt to its close; a stream has at most one part in flight
// (its header bytes here, its frame shared with the channel), so a slow viewer
// holds at most that frame besides the channel's newest; a channel's lock is
// taken once per loop pass for all the parts that pass starts on it.
#include "http/stream_workers.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <queue>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/thread_role.h"
#include "http/multipart.h"
#include "http/stream_pacer.h"

namespace lumotra {

namespace {

constexpr int64_t kPauseUs = 500000;   // after a stale channel or an error, as the handler paused
constexpr int64_t kLingerUs = 500000;  // for the client to read the end and close first
constexpr uint64_t kWakeKey = 0;       // epoll key of the eventfd
constexpr uint64_t kGuestKey = 1;      // epoll key of the guest loop's descriptor; streams count from 2

struct Stream {
  uint64_t id = 0;
  std::unique_ptr<THandedSocket> socket;
  int fd = -1;
  TChannel* channel = nullptr;
  int channel_number = 0;
  TStreamPacer pacer;
  size_t slot = 0;  // index in its channel's stream list

  enum class Phase { Streaming, Pausing, Lingering } phase = Phase::Streaming;
  bool peer_closed = false;  // the client shut its side: end after the part in flight

  // The part in flight.
  std::shared_ptr<const std::string> frame;
  std::array<char, 96> head{};
  size_t head_len = 0;
  size_t sent = 0;
  int64_t last_progress_us = 0;
  bool progress_timer = false;  // a wake for the progress limit is queued

  uint64_t timer_gen = 0;  // only the newest queued wake counts

  Stream(TStreamHandOver&& h)
      : socket(std::move(h.socket)),
        fd(socket->Fd()),
        channel(h.channel),
        channel_number(h.channel_number),
        pacer(h.fps, h.first_sent_us, h.first_seq, h.first_arrival_us) {}
  bool InFlight() const { return frame != nullptr; }
};

// What a worker knows of one channel it serves.
struct ChannelState {
  std::vector<Stream*> streams;
  uint64_t seq = 0;
  int64_t arrival_us = 0;
  int64_t period_us = 0;  // mean time between frames, 0 until two were seen
  // Read under the channel's lock once per pass, for the parts that pass starts.
  uint64_t snap_pass = 0;
  bool stale = false;
  TChannel::Frame frame;
  std::string head;  // the part header for that frame, shared by every part of the pass
};

struct Wake {
  int64_t at_us;
  uint64_t stream_id;
  uint64_t gen;
  bool operator>(const Wake& o) const { return at_us > o.at_us; }
};

}  // namespace

// The worker whose thread this is, if any.
thread_local const TStreamWorkers::Worker* tl_worker = nullptr;

class TStreamWorkers::Worker {
 public:
  Worker(const TStreamWorkers& owner, int index, const ErrorFn& report_error)
      : owner_(owner), index_(index), report_error_(report_error) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_fd_ < 0)
      throw std::runtime_error("cannot create the streaming workers' descriptors");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeKey;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_fd_, &ev);
    for (auto& w : watching_) w.store(0, std::memory_order_relaxed);
    thread_ = std::thread([this] { Run(); });
  }

  ~Worker() {
    {
      TMutexLock lock(mu_);
      stop_ = true;
    }
    Signal();
    thread_.join();
    ::close(wake_fd_);
    ::close(epoll_);
  }

  const TStreamWorkers& Owner() const { return owner_; }
  int Index() const { return index_; }
  int Streams() const { return count_.load(std::memory_order_relaxed); }
  // Streams of `channel` it serves (adopted ones not yet counted).
  int Watching(int channel) const {
    return channel >= 1 && channel <= TChannelTable::kChannelCount
               ? watching_[channel].load(std::memory_order_relaxed)
               : 0;
  }

  void Adopt(TStreamHandOver&& h) EXCLUDES(mu_) {
    count_.fetch_add(1, std::memory_order_relaxed);
    {
      TMutexLock lock(mu_);
      incoming_.push_back(std::move(h));
    }
    Signal();
  }

  void FrameStored(int channel) EXCLUDES(mu_) {
    if (channel < 1 || channel > TChannelTable::kChannelCount) return;
    if (watching_[channel].load(std::memory_order_relaxed) == 0) return;
    if (tl_worker == this) {  // cut by this worker's guest: served after its round
      if (!own_flagged_[channel]) {
        own_flagged_[channel] = true;
        own_pending_.push_back(channel);
      }
      return;
    }
    {
      TMutexLock lock(mu_);
      if (flagged_[channel]) return;  // already queued, and the worker already woken
      flagged_[channel] = true;
      pending_.push_back(channel);
    }
    Signal();
  }

  // From now on the worker carries `guest` (null: none); on return, a guest
  // it carried before is no longer called.
  void SetGuest(TLoopGuest* guest) EXCLUDES(mu_) {
    TMutexLock lock(mu_);
    guest_next_ = guest;
    guest_change_ = true;
    Signal();
    guest_changed_.Wait(lock, [&]() REQUIRES(mu_) { return !guest_change_ || stop_; });
  }

 private:
  void Signal() {
    uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  // On the worker's thread, when the guest changes.
  void TakeGuest(TLoopGuest* guest) {
    if (guest_) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, guest_->PollFd(), nullptr);
    guest_ = guest;
    if (!guest_) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kGuestKey;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, guest_->PollFd(), &ev);
  }

  // The guest's round, then this worker's streams of the channels it stored frames in.
  void PollGuest() {
    guest_->Poll();
    if (own_pending_.empty()) return;
    now_ = MonotonicMicros();
    std::vector<int> pending;
    pending.swap(own_pending_);
    for (int c : pending) own_flagged_[c] = false;
    for (int c : pending) NewFrame(c);
  }

  void Run() EXCLUDES(mu_) {
    SetThreadRole(TThreadRole::kStreaming);
    tl_worker = this;
    std::vector<epoll_event> events(256);
    std::vector<TStreamHandOver> incoming;
    std::vector<int> pending;
    for (;;) {
      // A wake replaced by a later one (a frame came before the repeat was
      // due) or of a stream gone would end the wait for nothing.
      while (!wakes_.empty() && !Live(wakes_.top())) wakes_.pop();
      int timeout_ms = -1;
      if (!wakes_.empty()) {
        const int64_t left = wakes_.top().at_us - MonotonicMicros();
        timeout_ms = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>((left + 999) / 1000, 1000));
      }
      // The guest's deadlines bound the wait too (on the time source's clock).
      SteadyTime guest_due = SteadyTime::max();
      if (guest_) {
        const std::chrono::milliseconds within = guest_->PollWithin();
        if (within.count() >= 0) {
          guest_due = SteadyNow() + within;
          if (timeout_ms < 0 || within.count() < timeout_ms) timeout_ms = static_cast<int>(within.count());
        }
      }
      // A timer's wait is the time source's (a test's virtual clock decides
      // when it ends); readiness still ends it at once.
      const int n = EpollWaitFor(epoll_, events.data(), static_cast<int>(events.size()),
                                 std::chrono::milliseconds(timeout_ms));
      now_ = MonotonicMicros();
      ++pass_;
      bool woken = false, guest_ready = false;
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeKey) {
          woken = true;
          continue;
        }
        if (events[i].data.u64 == kGuestKey) {
          guest_ready = true;
          continue;
        }
        auto it = streams_.find(events[i].data.u64);
        if (it != streams_.end()) SocketEvent(*it->second, events[i].events);
      }
      if (woken) {
        uint64_t count;
        (void)!::read(wake_fd_, &count, sizeof count);
        {
          TMutexLock lock(mu_);
          if (stop_) break;
          incoming.swap(incoming_);
          pending.swap(pending_);
          for (int c : pending) flagged_[c] = false;
          if (guest_change_) {
            TakeGuest(guest_next_);
            guest_change_ = false;
            guest_changed_.NotifyAll();
          }
        }
        for (auto& h : incoming) Add(std::move(h));
        incoming.clear();
        for (int c : pending) NewFrame(c);
        pending.clear();
      }
      if (guest_ && (guest_ready || SteadyNow() >= guest_due)) PollGuest();
      while (!wakes_.empty() && wakes_.top().at_us <= now_) {
        const Wake w = wakes_.top();
        wakes_.pop();
        if (Live(w)) Timer(*streams_.find(w.stream_id)->second);
      }
      Reap();
    }
    // Stopping: every stream still here closes now; a guest is called no more.
    for (auto& [id, s] : streams_) s->socket->Close();
    streams_.clear();
    TMutexLock lock(mu_);
    guest_changed_.NotifyAll();
  }

  void Add(TStreamHandOver&& h) {
    auto owned = std::make_unique<Stream>(std::move(h));
    Stream& s = *owned;
    s.id = next_id_++;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = s.id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &ev) != 0) {
      s.socket->Close();
      count_.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    ChannelState& c = channels_[s.channel_number];
    s.slot = c.streams.size();
    c.streams.push_back(&s);
    watching_[s.channel_number].fetch_add(1, std::memory_order_relaxed);
    s.channel->ViewerJoined();
    streams_.emplace(s.id, std::move(owned));
    Refresh(s.channel_number, *s.channel);
    Pace(s);
  }

  // Reads the number and arrival time of the channel's newest frame; learns
  // the camera's period from them.
  void Refresh(int number, TChannel& channel) {
    ChannelState& c = channels_[number];
    const TChannel::TLatest latest = channel.Latest();
    Learn(c, latest.seq, latest.ticks);
  }

  static void Learn(ChannelState& c, uint64_t seq, int64_t arrival) {
    if (seq == c.seq) return;
    c.snap_pass = 0;  // a part started from now on carries the new frame
    if (c.seq != 0 && seq > c.seq && arrival > c.arrival_us) {
      const int64_t period = (arrival - c.arrival_us) / static_cast<int64_t>(seq - c.seq);
      c.period_us = c.period_us == 0 ? period : c.period_us + (period - c.period_us) / 8;
    }
    c.seq = seq;
    c.arrival_us = arrival;
  }

  void NewFrame(int number) {
    auto it = channels_.find(number);
    if (it == channels_.end() || it->second.streams.empty()) return;
    Refresh(number, *it->second.streams.front()->channel);
    const std::vector<Stream*> streams = it->second.streams;  // Pace may close some
    for (Stream* s : streams)
      if (s->fd >= 0 && s->phase == Stream::Phase::Streaming && !s->InFlight()) Pace(*s);
  }

  // Starts the next part if the pacer allows it, else sets the stream's wake.
  void Pace(Stream& s) {
    if (s.socket->Stopping()) return Close(s);
    if (s.peer_closed) return Close(s);
    const ChannelState& c = channels_[s.channel_number];
    const auto d = s.pacer.Decide(now_, c.seq, c.arrival_us, c.period_us);
    if (!d.send) return Schedule(s, d.wake_us);
    ChannelState& cs = channels_[s.channel_number];
    if (cs.snap_pass != pass_) {
      // Once per pass and channel: staleness, the newest frame, and the use
      // stamp that keeps the channel's cameras running.
      ChannelLock lock(*s.channel);
      cs.stale = s.channel->IsStale();
      if (!cs.stale) {
        TChannel::TLatest latest = s.channel->Latest();
        cs.frame = std::move(latest.frame);
        cs.head = PartHeader(cs.frame->size(), false);
        Learn(cs, latest.seq, latest.ticks);
        s.channel->SetLastAccess(s.channel->Now());
      }
      cs.snap_pass = pass_;
      snapped_.push_back(s.channel_number);
    }
    if (cs.stale) {  // no new frame for 10 s: the stream ends
      s.phase = Stream::Phase::Pausing;
      return Schedule(s, now_ + kPauseUs);
    }
    s.head_len = std::min(cs.head.size(), s.head.size());
    std::memcpy(s.head.data(), cs.head.data(), s.head_len);
    s.frame = cs.frame;
    s.sent = 0;
    s.last_progress_us = now_;
    s.pacer.Sent(now_, cs.seq);
    Pump(s);
  }

  // Writes what is left of the part in flight.
  void Pump(Stream& s) {
    while (s.InFlight()) {
      const size_t total = s.head_len + s.frame->size();
      iovec iov[2];
      int n_iov = 0;
      if (s.sent < s.head_len) iov[n_iov++] = {s.head.data() + s.sent, s.head_len - s.sent};
      const size_t frame_off = s.sent > s.head_len ? s.sent - s.head_len : 0;
      if (frame_off < s.frame->size())
        iov[n_iov++] = {const_cast<char*>(s.frame->data()) + frame_off,
                        s.frame->size() - frame_off};
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<size_t>(n_iov);
      const ssize_t w = n_iov == 0 ? 0 : ::sendmsg(s.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0 || n_iov == 0) {
        s.sent += static_cast<size_t>(std::max<ssize_t>(w, 0));
        s.last_progress_us = now_;
        if (s.sent >= total) {
          s.channel->CountPart(total);
          s.frame.reset();
          return Pace(s);  // the newest frame, when its time comes
        }
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!s.progress_timer) {
          s.progress_timer = true;
          Schedule(s, s.last_progress_us + ProgressLimitUs(s));
        }
        return;
      }
      return Fail(s, std::string("Connection closed by the client (") +
                         std::strerror(w < 0 ? errno : EPIPE) + ")");
    }
  }

  static int64_t ProgressLimitUs(const Stream& s) {
    return std::chrono::duration_cast<std::chrono::microseconds>(s.socket->SendProgressLimit())
        .count();
  }

  void SocketEvent(Stream& s, uint32_t events) {
    if (s.socket->Stopping()) return Close(s);
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
      char sink[512];
      for (int k = 0; k < 16; ++k) {
        const ssize_t r = ::recv(s.fd, sink, sizeof sink, MSG_DONTWAIT);
        if (r > 0) continue;
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
          s.peer_closed = true;
        break;
      }
      if (events & (EPOLLRDHUP | EPOLLHUP)) s.peer_closed = true;
    }
    switch (s.phase) {
      case Stream::Phase::Streaming:
        if (s.InFlight()) {
          Pump(s);  // a client gone mid-part makes the write fail: one error line
        } else if (s.peer_closed) {
          Close(s);  // gone between parts: the stream ends quietly
        }
        return;
      case Stream::Phase::Pausing:
        return;
      case Stream::Phase::Lingering:
        if (s.peer_closed) Close(s);
        return;
    }
  }

  void Timer(Stream& s) {
    if (s.socket->Stopping()) return Close(s);
    switch (s.phase) {
      case Stream::Phase::Streaming:
        if (!s.InFlight()) return Pace(s);
        s.progress_timer = false;
        if (now_ - s.last_progress_us >= ProgressLimitUs(s))
          return Fail(s, "Client stopped reading: no send progress for " +
                             std::to_string(s.socket->SendProgressLimit().count() / 1000) + " s");
        s.progress_timer = true;
        return Schedule(s, s.last_progress_us + ProgressLimitUs(s));
      case Stream::Phase::Pausing:
        // As a connection ends: the write side closes, then the client has a
        // moment to read the rest and close first.
        ::shutdown(s.fd, SHUT_WR);
        s.phase = Stream::Phase::Lingering;
        if (s.peer_closed) return Close(s);
        return Schedule(s, now_ + kLingerUs);
      case Stream::Phase::Lingering:
        return Close(s);
    }
  }

  // A write failed: one error line, then the stream ends as a request that
  // raised does (a pause, then the close).
  void Fail(Stream& s, const std::string& message) {
    s.frame.reset();
    if (report_error_) report_error_(message);
    s.phase = Stream::Phase::Pausing;
    Schedule(s, now_ + kPauseUs);
  }

  void Schedule(Stream& s, int64_t at_us) { wakes_.push({at_us, s.id, ++s.timer_gen}); }
  // Only the newest wake queued for a stream still open counts.
  bool Live(const Wake& w) const {
    auto it = streams_.find(w.stream_id);
    return it != streams_.end() && it->second->timer_gen == w.gen;
  }

  // Ends the stream now; the memory goes at the end of the pass.
  void Close(Stream& s) {
    if (s.fd < 0) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s.fd, nullptr);
    s.socket->Close();
    s.fd = -1;
    s.frame.reset();
    ++s.timer_gen;
    ChannelState& c = channels_[s.channel_number];
    c.streams[s.slot] = c.streams.back();
    c.streams[s.slot]->slot = s.slot;
    c.streams.pop_back();
    watching_[s.channel_number].fetch_sub(1, std::memory_order_relaxed);
    s.channel->ViewerLeft();
    closed_.push_back(s.id);
  }

  // The end of a pass: the pass's frame references go (a stream keeps its
  // own while its part is in flight), then the closed streams.
  void Reap() {
    for (int c : snapped_) channels_[c].frame.reset();
    snapped_.clear();
    for (uint64_t id : closed_) {
      streams_.erase(id);
      count_.fetch_sub(1, std::memory_order_relaxed);
    }
    closed_.clear();
  }

  const TStreamWorkers& owner_;
  const int index_;
  const ErrorFn& report_error_;
  int epoll_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
  std::atomic<int> count_{0};
  std::array<std::atomic<int>, TChannelTable::kChannelCount + 1> watching_;

  TMutex mu_;
  bool stop_ GUARDED_BY(mu_) = false;
  std::vector<TStreamHandOver> incoming_ GUARDED_BY(mu_);
  std::vector<int> pending_ GUARDED_BY(mu_);
  std::array<bool, TChannelTable::kChannelCount + 1> flagged_ GUARDED_BY(mu_){};
  TLoopGuest* guest_next_ GUARDED_BY(mu_) = nullptr;
  bool guest_change_ GUARDED_BY(mu_) = false;  // guest_next_ waits to be taken
  TCondVar guest_changed_;

  // The worker's own thread only.
  int64_t now_ = 0;
  uint64_t pass_ = 0;
  uint64_t next_id_ = kGuestKey + 1;  // stream ids follow the two fixed keys
  std::unordered_map<uint64_t, std::unique_ptr<Stream>> streams_;
  std::unordered_map<int, ChannelState> channels_;
  std::priority_queue<Wake, std::vector<Wake>, std::greater<Wake>> wakes_;
  std::vector<uint64_t> closed_;
  std::vector<int> snapped_;  // channels read under their lock in this pass
  TLoopGuest* guest_ = nullptr;
  std::vector<int> own_pending_;  // channels its guest stored frames in this round
  std::array<bool, TChannelTable::kChannelCount + 1> own_flagged_{};
};

TStreamWorkers::TStreamWorkers(int threads, ErrorFn report_error)
    : report_error_(std::move(report_error)) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (auto& h : home_) h.store(-1, std::memory_order_relaxed);
  for (int i = 0; i < threads; ++i)
    workers_.push_back(std::make_unique<Worker>(*this, i, report_error_));
}

TStreamWorkers::~TStreamWorkers() { workers_.clear(); }

void TStreamWorkers::Adopt(TStreamHandOver stream) {
  // A channel's streams stay together on one worker, so a new frame wakes one
  // thread, not every one, and on the worker its frames are cut on (its
  // home), so that one wakes none; a channel with many viewers spills over to
  // the others once its worker is ahead of the least busy by kSpread streams.
  constexpr int kSpread = 32;
  const int channel = stream.channel_number;
  const int home = channel >= 1 && channel <= TChannelTable::kChannelCount
                       ? home_[channel].load(std::memory_order_relaxed)
                       : -1;
  int least = workers_.front()->Streams();
  for (auto& w : workers_) least = std::min(least, w->Streams());
  Worker* pick = nullptr;
  auto better = [&](const Worker& w) {
    if (w.Watching(channel) != pick->Watching(channel))
      return w.Watching(channel) > pick->Watching(channel);
    if ((w.Index() == home) != (pick->Index() == home)) return w.Index() == home;
    return w.Streams() < pick->Streams();
  };
  for (auto& w : workers_) {
    if (w->Streams() > least + kSpread) continue;
    if (!pick || better(*w)) pick = w.get();
  }
  pick->Adopt(std::move(stream));
}

void TStreamWorkers::FrameStored(int channel) {
  if (tl_worker && &tl_worker->Owner() == this && channel >= 1 &&
      channel <= TChannelTable::kChannelCount)
    home_[channel].store(tl_worker->Index(), std::memory_order_relaxed);
  for (auto& w : workers_) w->FrameStored(channel);
}

void TStreamWorkers::Host(int index, TLoopGuest& guest) {
  workers_.at(static_cast<size_t>(index))->SetGuest(&guest);
}

void TStreamWorkers::Unhost(int index) {
  workers_.at(static_cast<size_t>(index))->SetGuest(nullptr);
}

int TStreamWorkers::Streams() const {
  int n = 0;
  for (const auto& w : workers_) n += w->Streams();
  return n;
}

}  // namespace lumotra
