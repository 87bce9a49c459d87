#include "camera/camera_input.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "base/clock.h"
#include "base/log.h"
#include "base/mutex.h"
#include "camera/answer_reader.h"
#include "camera/camera_requests.h"
#include "camera/digest_auth.h"
#include "camera/retry_pause.h"
#include "camera/socket_ops.h"
#include "camera/url.h"

namespace lumotra {

namespace {

constexpr std::chrono::milliseconds kRetryPause{500};

TCameraFailure KindOfStatus(int status) {
  if (status == 401) return TCameraFailure::kUnauthorized;
  if (status == 403) return TCameraFailure::kForbidden;
  if (status == 404) return TCameraFailure::kNotFound;
  if (status >= 500) return TCameraFailure::kServerError;
  return TCameraFailure::kHttpStatus;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect points, when it stays on plain HTTP: an absolute http:// URL
// or a path on the same camera. Bytes that could change the request line are refused.
bool RedirectTarget(const std::string& location, const std::string& host, int port,
                    std::string& to_host, int& to_port, std::string& to_path) {
  if (location.empty()) return false;
  for (unsigned char c : location)
    if (c <= ' ' || c >= 0x7F) return false;
  if (location[0] == '/') {
    to_host = host;
    to_port = port;
    to_path = location;
    return true;
  }
  if (location.size() < 8 ||
      !std::equal(location.begin(), location.begin() + 7, "http://",
                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
    return false;
  const TURLParts parts = ParseURL(location);
  if (location.size() == 7 || location[7] == '/') return false;  // no host
  int value = 0;
  const char* end = parts.port.data() + parts.port.size();
  auto [p, ec] = std::from_chars(parts.port.data(), end, value);
  if (ec != std::errc() || p != end || value < 1 || value > 65535) return false;
  to_host = parts.host;
  to_port = value;
  to_path = parts.full_path;
  return true;
}

}  // namespace

// One camera's pull as its pool loop drives it. Every method but the
// constructor and the two atomics runs on the loop's thread.
class TCameraInput::TJob : public TInputJob {
 public:
  TJob(TFrameSink* sink, int channel, TCameraSource source, TCameraCounters* counters,
       std::shared_ptr<TCameraAuth> auth)
      : sink_(sink),
        channel_(channel),
        target_{std::move(source.host), source.port, std::move(source.path)},
        user_(std::move(source.user)),
        password_(std::move(source.password)),
        receive_wait_(source.receive_wait),
        counters_(counters ? counters : &own_counters_),
        auth_(auth ? std::move(auth) : std::make_shared<TCameraAuth>()),
        label_(source.label.empty()
                   ? "Camera " + HostForHeader(target_.host) + ":" + std::to_string(target_.port)
                   : std::move(source.label)) {}

  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};

  void Begin() override { StartAttempt(); }
  void Ready(uint32_t events) override;
  void Resolved(std::vector<TAddress> addresses) override;
  void Due() override;
  void Drop() override {
    terminated.store(true);
    CloseSocket();
    state_ = TState::kDone;
  }

 private:
  struct TTarget {
    std::string host;
    int port = 0;
    std::string path;
  };
  // How one attempt (through redirects and authentication rounds) ended.
  struct TEnd {
    TCameraFailure kind = TCameraFailure::kError;
    TCameraReason reason = TCameraReason::kClosed;
    int status = 0;
    std::string scheme;
    int frames = 0;  // images published on the last connection
    SteadyTime began;
    bool connect_failed = false;  // no connection was made (the longer pause applies)
  };
  // What one connection's answer came to.
  enum class TOutcome { kGoingOn, kFailed, kRedirect, kAuthenticate };
  enum class TState { kResolving, kConnecting, kReceiving, kPausing, kDone };

  void StartAttempt();
  void Open(const TTarget& target);
  void TryConnect();
  void Connected();
  TOutcome Receive();
  TOutcome ReadAnswer();
  void ConnectionOver(TOutcome outcome);
  void AttemptOver();
  void Publish();
  void Report(const TEnd& end);
  void CloseSocket();

  TFrameSink* const sink_;
  const int channel_;
  const TTarget target_;
  const std::string user_;
  const std::string password_;
  const std::chrono::milliseconds receive_wait_;
  TCameraCounters own_counters_;  // used when the camera gives none
  TCameraCounters* const counters_;
  const std::shared_ptr<TCameraAuth> auth_;
  const std::string label_;
  TCameraState logged_ = TCameraState::kStarting;  // the state last written to the log

  TState state_ = TState::kResolving;
  TRetryPause retry_;
  bool connected_before_ = false;
  TEnd end_;
  TTarget current_;  // where this attempt connects now (after redirects)
  TTarget next_;     // a redirect's target
  int redirects_ = 0;
  int auth_rounds_ = 0;
  bool sent_digest_ = false;
  std::vector<TAddress> addresses_;
  size_t address_ = 0;  // the one being connected to
  SteadyTime connect_deadline_;
  int socket_ = -1;
  TCameraAnswerReader reader_;
  // The newest image read and not yet published: of the images received
  // together only the newest goes to the channel.
  const uint8_t* newest_ = nullptr;
  int newest_size_ = 0;
};

// One attempt: connections through redirects (at most kMaxRedirects) and
// authentication rounds (a first Digest answer, a stale nonce) until images
// flow and stop, or something fails.
void TCameraInput::TJob::StartAttempt() {
  end_ = TEnd();
  end_.began = SteadyNow();
  current_ = target_;
  redirects_ = auth_rounds_ = 0;
  Open(current_);
}

// Resolves the target: an address literal here at once, a name on a resolver.
void TCameraInput::TJob::Open(const TTarget& target) {
  state_ = TState::kResolving;
  NoWake();
  const std::string bare = BareHost(target.host);
  in6_addr literal;
  if (inet_pton(AF_INET, bare.c_str(), &literal) == 1 ||
      inet_pton(AF_INET6, bare.c_str(), &literal) == 1)
    return Resolved(ResolveHost(target.host, target.port));
  Resolve(target.host, target.port);
}

void TCameraInput::TJob::Resolved(std::vector<TAddress> addresses) {
  if (state_ != TState::kResolving) return;
  if (addresses.empty()) {
    end_.kind = TCameraFailure::kNameNotFound;
    end_.reason = TCameraReason::kNameNotFound;
    end_.connect_failed = true;
    return AttemptOver();
  }
  addresses_ = std::move(addresses);
  address_ = 0;
  connect_deadline_ = SteadyNow() + kConnectLimit;
  TryConnect();
}

// Tries the addresses in the resolver's order from the current one on.
void TCameraInput::TJob::TryConnect() {
  for (; address_ < addresses_.size(); ++address_) {
    const TAddress& a = addresses_[address_];
    const int s = socket(a.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) continue;
    if (connect(s, a.get(), a.length) == 0) {
      socket_ = s;
      return Connected();
    }
    if (errno == EINPROGRESS) {
      socket_ = s;
      state_ = TState::kConnecting;
      Watch(s, EPOLLOUT);
      WakeAt(connect_deadline_, true);
      return;
    }
    close(s);
  }
  end_.kind = TCameraFailure::kConnect;
  end_.reason = TCameraReason::kRefused;
  end_.connect_failed = true;
  AttemptOver();
}

void TCameraInput::TJob::Ready(uint32_t events) {
  if (state_ == TState::kConnecting) {
    // Linux reports a failed connect as writable plus error: the pending error decides.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 &&
        (events & EPOLLOUT))
      return Connected();
    CloseSocket();
    ++address_;
    return TryConnect();
  }
  if (state_ != TState::kReceiving) return;
  TOutcome outcome = Receive();
  if (outcome == TOutcome::kGoingOn) outcome = ReadAnswer();
  if (outcome != TOutcome::kGoingOn) return ConnectionOver(outcome);
  reader_.ReleaseRoom();                       // between images a camera holds little
  WakeAt(SteadyNow() + receive_wait_, false);  // the receive wait counts from the last read
}

void TCameraInput::TJob::Due() {
  switch (state_) {
    case TState::kConnecting:  // no connection within the limit: the other addresses are not tried
      CloseSocket();
      end_.kind = TCameraFailure::kConnect;
      end_.reason = TCameraReason::kNoAnswer;
      end_.connect_failed = true;
      return AttemptOver();
    case TState::kReceiving:
      end_.kind = TCameraFailure::kTimeout;
      end_.reason = TCameraReason::kNoData;
      return ConnectionOver(TOutcome::kFailed);
    case TState::kPausing:
      return StartAttempt();
    case TState::kResolving:
    case TState::kDone:
      return;
  }
}

void TCameraInput::TJob::Connected() {
  counters_->connects.Add();
  if (connected_before_) counters_->reconnects.Add();
  connected_before_ = true;
  end_ = TEnd();
  end_.began = SteadyNow();
  sent_digest_ = auth_->UsesDigest();
  const std::string request =
      BuildVideoRequest(current_.host, current_.port, current_.path,
                        auth_->Authorization("GET", current_.path, user_, password_));
  if (!SendOnce(socket_, request)) {
    end_.kind = TCameraFailure::kSend;
    end_.reason = TCameraReason::kClosed;
    return ConnectionOver(TOutcome::kFailed);
  }
  reader_.Reset();
  reader_.ReleaseRoom();
  newest_ = nullptr;
  state_ = TState::kReceiving;
  Watch(socket_, EPOLLIN);
  WakeAt(SteadyNow() + receive_wait_, false);
}

// Appends what has arrived to the reader; kFailed when the connection is over
// (a close or failure), with end_ saying why.
TCameraInput::TJob::TOutcome TCameraInput::TJob::Receive() {
  // Takes what has arrived without asking how much first: a read that leaves part
  // of its room empty has emptied the socket, so a frame usually costs one read.
  int total = 0;
  while (reader_.Buffered() < TCameraAnswerReader::kMaxBuffered) {
    const ssize_t n = recv(socket_, reader_.Room(kChunk), kChunk, MSG_DONTWAIT);
    reader_.Commit(n > 0 ? static_cast<int>(n) : 0);
    if (n > 0) {
      counters_->bytes_received.Add(static_cast<uint64_t>(n));
      total += static_cast<int>(n);
      if (n < kChunk) return TOutcome::kGoingOn;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TOutcome::kGoingOn;
    if (total > 0) return TOutcome::kGoingOn;  // the next readiness sees the end
    // The end of the stream, or a pending socket error (a reset, an unreachable
    // camera): a readable socket with nothing to read means the camera is gone.
    // Without one image, whatever came was no image stream.
    end_.kind = end_.frames > 0 ? TCameraFailure::kClosed : TCameraFailure::kBadAnswer;
    end_.reason = end_.frames > 0 || reader_.Buffered() == 0 ? TCameraReason::kClosed
                                                             : TCameraReason::kNotImageStream;
    return TOutcome::kFailed;
  }
  return TOutcome::kGoingOn;
}

// Reads what the bytes received so far give: images (the newest is published
// once the reader needs more), the head, the end.
TCameraInput::TJob::TOutcome TCameraInput::TJob::ReadAnswer() {
  for (;;) {
    switch (reader_.Next()) {
      case TAnswerEvent::kFrame:
        newest_ = reader_.FrameData();
        newest_size_ = reader_.FrameSize();
        continue;
      case TAnswerEvent::kHead: {
        const TAnswerHead& head = reader_.Head();
        if (head.status >= 200 && head.status < 300) continue;
        end_.status = head.status;
        end_.kind = KindOfStatus(head.status);
        end_.reason = TCameraReason::kHttpStatus;
        if (head.status == 401) {
          const std::vector<TAuthChallenge> challenges = ParseChallenges(head.challenges);
          end_.scheme = AskedScheme(challenges);
          const std::optional<TDigestChallenge> digest = auth_->Challenged(challenges);
          // Asked again at once with Digest after Basic, or with a fresh nonce;
          // a Digest answer refused otherwise means wrong credentials.
          if (digest && auth_rounds_ < 2 && (!sent_digest_ || digest->stale)) {
            ++auth_rounds_;
            return TOutcome::kAuthenticate;
          }
          return TOutcome::kFailed;
        }
        if (IsRedirect(head.status) && RedirectTarget(head.location, current_.host, current_.port,
                                                      next_.host, next_.port, next_.path))
          return TOutcome::kRedirect;
        return TOutcome::kFailed;
      }
      case TAnswerEvent::kEnd:
      case TAnswerEvent::kBad: {
        Publish();
        const bool bad = reader_.Fault() != TAnswerFault::kNone;
        end_.kind = bad || end_.frames == 0 ? TCameraFailure::kBadAnswer : TCameraFailure::kClosed;
        end_.reason = reader_.Fault() == TAnswerFault::kTooLarge ? TCameraReason::kTooLarge
                      : bad || end_.frames == 0                  ? TCameraReason::kNotImageStream
                                                                 : TCameraReason::kClosed;
        return TOutcome::kFailed;
      }
      case TAnswerEvent::kNeedMore:
        Publish();
        return TOutcome::kGoingOn;
    }
  }
}

void TCameraInput::TJob::Publish() {
  if (!newest_) return;
  if (sink_ && !terminated.load(std::memory_order_relaxed))
    sink_->Publish(channel_, reinterpret_cast<const char*>(newest_), newest_size_);
  newest_ = nullptr;
  if (++end_.frames == 1) {
    counters_->health.Set(TCameraState::kDelivering);
    if (logged_ != TCameraState::kDelivering) {
      logged_ = TCameraState::kDelivering;
      Logger().Info(label_ + ": delivering pictures");
    }
  }
}

void TCameraInput::TJob::ConnectionOver(TOutcome outcome) {
  CloseSocket();
  if (outcome == TOutcome::kRedirect) {
    if (++redirects_ > kMaxRedirects) {
      end_.kind = TCameraFailure::kHttpStatus;
      end_.reason = TCameraReason::kHttpStatus;
      return AttemptOver();
    }
    current_ = next_;
    return Open(current_);
  }
  if (outcome == TOutcome::kAuthenticate) return Open(current_);
  AttemptOver();
}

void TCameraInput::TJob::AttemptOver() {
  CloseSocket();
  if (terminated.load()) return;
  counters_->Fail(end_.kind);
  Report(end_);
  if (end_.kind == TCameraFailure::kSend) {  // silent until stopped and started again
    state_ = TState::kDone;
    NoWake();
    finished.store(true);
    return;
  }
  // A connection that delivered for a while is followed at once; anything
  // shorter (one picture and closed, refused, an error status) waits longer each time.
  if (end_.frames >= kGoodFrames && SteadyNow() - end_.began >= kGoodConnection)
    retry_.GoodConnection();
  state_ = TState::kPausing;
  WakeAt(SteadyNow() +
             retry_.AfterFailure(end_.connect_failed ? kRetryPause : std::chrono::milliseconds(0)),
         true);
}

// The camera's health after an attempt, and one warning when it stops
// delivering or cannot connect (never one per retry).
void TCameraInput::TJob::Report(const TEnd& end) {
  const bool digest_status = end.reason == TCameraReason::kHttpStatus;
  counters_->health.Set(TCameraState::kFailing, end.reason, digest_status ? end.status : 0,
                        digest_status && end.status == 401 ? end.scheme : std::string());
  if (logged_ == TCameraState::kFailing) return;
  logged_ = TCameraState::kFailing;
  Logger().Warn(label_ + ": not delivering pictures: " + CameraReasonText(counters_->health.Get()));
}

void TCameraInput::TJob::CloseSocket() {
  reader_.ReleaseRoom();  // what it held is of no use any more: a camera that is down holds nothing
  if (socket_ < 0) return;
  Unwatch();
  shutdown(socket_, SHUT_RDWR);
  close(socket_);
  socket_ = -1;
}

// The end of a removal, told to whoever waits for it.
struct TCameraInput::TRemovalState {
  std::atomic<bool> asked{false};
  TMutex mu;
  bool done GUARDED_BY(mu) = false;
  TCondVar cv;
};

TCameraInput::TCameraInput(TCameraInputPool& pool, OwnerLoop* loop, TFrameSink* sink, int channel,
                           TCameraSource source, TCameraCounters* counters,
                           std::shared_ptr<TCameraAuth> auth)
    : pool_(pool),
      loop_(loop),
      job_(std::make_shared<TJob>(sink, channel, std::move(source), counters, std::move(auth))),
      removal_(std::make_shared<TRemovalState>()) {
  pool_.Add(job_);
}

TCameraInput::~TCameraInput() { WaitFor(); }

void TCameraInput::Terminate() {
  job_->terminated.store(true);
  if (removal_->asked.exchange(true)) return;
  pool_.Remove(job_, [removal = removal_, loop = loop_] {
    TMutexLock lock(removal->mu);
    removal->done = true;
    removal->cv.NotifyAll();
    // Under the lock: the owner sees the end only after this call, so its loop is still there.
    if (loop) loop->Wake();
  });
}

void TCameraInput::WaitFor() {
  Terminate();
  auto done = [this] {
    TMutexLock lock(removal_->mu);
    return removal_->done;
  };
  if (loop_ && loop_->IsOwnerThread()) return loop_->WaitServingSends(done);
  TMutexLock lock(removal_->mu);
  removal_->cv.Wait(lock, [this]() REQUIRES(removal_->mu) { return removal_->done; });
}

bool TCameraInput::Finished() const {
  if (job_->finished.load()) return true;
  TMutexLock lock(removal_->mu);
  return removal_->done;
}

}  // namespace lumotra
