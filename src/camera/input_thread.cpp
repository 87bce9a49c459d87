#include "camera/input_thread.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_role.h"
#include "camera/camera_requests.h"
#include "camera/digest_auth.h"
#include "camera/retry_pause.h"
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

THTTPInputThread::THTTPInputThread(OwnerLoop* loop, FrameSink sink, std::string host, int port,
                                   std::string path, std::string user, std::string password,
                                   std::chrono::milliseconds receive_wait,
                                   TCameraCounters* counters, std::shared_ptr<TCameraAuth> auth,
                                   std::string label)
    : sink_(std::move(sink)),
      target_{std::move(host), port, std::move(path)},
      user_(std::move(user)),
      password_(std::move(password)),
      receive_wait_(receive_wait),
      counters_(counters ? counters : &own_counters_),
      auth_(auth ? std::move(auth) : std::make_shared<TCameraAuth>()),
      label_(label.empty() ? "Camera " + HostForHeader(target_.host) + ":" + std::to_string(port)
                           : std::move(label)),
      thread_(loop) {
  thread_.Start([this] { Execute(); });
}

THTTPInputThread::~THTTPInputThread() {
  thread_.Terminate();
  thread_.WaitFor();
}

void THTTPInputThread::Execute() {
  SetThreadRole(TThreadRole::kCameraInput);
  TRetryPause retry;
  bool connected_before = false;
  while (!Terminated()) {
    TEnd end;
    try {
      end = Attempt(connected_before);
    } catch (...) {
      end = TEnd();
      end.connect_failed = true;
    }
    CloseSocket();
    if (Terminated()) break;
    counters_->Fail(end.kind);
    Report(end);
    if (end.kind == TCameraFailure::kSend)
      return;  // the camera stays silent until stopped and started again
    // A connection that delivered for a while is followed at once; anything
    // shorter (one picture and closed, refused, an error status) waits longer each time.
    if (end.frames >= kGoodFrames && SteadyNow() - end.began >= kGoodConnection)
      retry.GoodConnection();
    Pause(retry.AfterFailure(end.connect_failed ? kRetryPause : std::chrono::milliseconds(0)));
  }
  CloseSocket();
}

// One attempt: connections through redirects (at most kMaxRedirects) and
// authentication rounds (a first Digest answer, a stale nonce) until images
// flow and stop, or something fails.
THTTPInputThread::TEnd THTTPInputThread::Attempt(bool& connected_before) {
  TEnd end;
  end.began = SteadyNow();
  TTarget target = target_;
  int redirects = 0, auth_rounds = 0;
  while (!Terminated()) {
    if (!Connect(target, end)) {
      end.connect_failed = true;
      return end;
    }
    counters_->connects.Add();
    if (connected_before) counters_->reconnects.Add();
    connected_before = true;
    end = TEnd();
    end.began = SteadyNow();
    TTarget next;
    const TOutcome outcome = Connection(target, end, next, auth_rounds);
    CloseSocket();
    if (outcome == TOutcome::kRedirect) {
      if (++redirects > kMaxRedirects) {
        end.kind = TCameraFailure::kHttpStatus;
        end.reason = TCameraReason::kHttpStatus;
        return end;
      }
      target = next;
      continue;
    }
    if (outcome == TOutcome::kAuthenticate) continue;
    return end;
  }
  return end;
}

bool THTTPInputThread::Connect(const TTarget& target, TEnd& end) {
  const std::vector<TAddress> addresses = ResolveHost(target.host, target.port);
  if (addresses.empty()) {
    end.kind = TCameraFailure::kNameNotFound;
    end.reason = TCameraReason::kNameNotFound;
    return false;
  }
  const TConnectLimits limits{[this] { return Terminated(); }, SteadyNow() + kConnectLimit};
  bool timed_out = false;
  for (const TAddress& address : addresses) {  // in the resolver's order
    const TConnectResult result = ConnectPolled(address, limits, &socket_);
    if (result == TConnectResult::kConnected) return true;
    if (result == TConnectResult::kStopped) break;
    if (result == TConnectResult::kTimedOut) {
      timed_out = true;
      break;
    }
  }
  end.kind = TCameraFailure::kConnect;
  end.reason = timed_out ? TCameraReason::kNoAnswer : TCameraReason::kRefused;
  return false;
}

THTTPInputThread::TOutcome THTTPInputThread::Connection(const TTarget& target, TEnd& end,
                                                        TTarget& next, int& auth_rounds) {
  const bool sent_digest = auth_->UsesDigest();
  const std::string request =
      BuildVideoRequest(target.host, target.port, target.path,
                        auth_->Authorization("GET", target.path, user_, password_));
  if (!SendOnce(socket_, request)) {
    end.kind = TCameraFailure::kSend;
    end.reason = TCameraReason::kClosed;
    return TOutcome::kFailed;
  }
  reader_.Reset();
  // Of the images received together only the newest is handed over: a camera
  // can never queue work for the owner thread faster than it is done.
  const uint8_t* newest = nullptr;
  int newest_size = 0;
  auto hand_over = [&] {
    if (!newest) return;
    if (sink_) sink_(reinterpret_cast<const char*>(newest), newest_size);
    newest = nullptr;
    if (++end.frames == 1) {
      counters_->health.Set(TCameraState::kDelivering);
      if (logged_ != TCameraState::kDelivering) {
        logged_ = TCameraState::kDelivering;
        Logger().Info(label_ + ": delivering pictures");
      }
    }
  };
  bool open = true;
  while (!Terminated()) {
    switch (reader_.Next()) {
      case TAnswerEvent::kFrame:
        newest = reader_.FrameData();
        newest_size = reader_.FrameSize();
        continue;
      case TAnswerEvent::kHead: {
        const TAnswerHead& head = reader_.Head();
        if (head.status >= 200 && head.status < 300) continue;
        end.status = head.status;
        end.kind = KindOfStatus(head.status);
        end.reason = TCameraReason::kHttpStatus;
        if (head.status == 401) {
          const std::vector<TAuthChallenge> challenges = ParseChallenges(head.challenges);
          end.scheme = AskedScheme(challenges);
          const std::optional<TDigestChallenge> digest = auth_->Challenged(challenges);
          // Asked again at once with Digest after Basic, or with a fresh nonce;
          // a Digest answer refused otherwise means wrong credentials.
          if (digest && auth_rounds < 2 && (!sent_digest || digest->stale)) {
            ++auth_rounds;
            return TOutcome::kAuthenticate;
          }
          return TOutcome::kFailed;
        }
        if (IsRedirect(head.status) && RedirectTarget(head.location, target.host, target.port,
                                                      next.host, next.port, next.path))
          return TOutcome::kRedirect;
        return TOutcome::kFailed;
      }
      case TAnswerEvent::kEnd:
      case TAnswerEvent::kBad: {
        hand_over();
        const bool bad = reader_.Fault() != TAnswerFault::kNone;
        end.kind = bad || end.frames == 0 ? TCameraFailure::kBadAnswer : TCameraFailure::kClosed;
        end.reason = reader_.Fault() == TAnswerFault::kTooLarge ? TCameraReason::kTooLarge
                     : bad || end.frames == 0                   ? TCameraReason::kNotImageStream
                                                                : TCameraReason::kClosed;
        return TOutcome::kFailed;
      }
      case TAnswerEvent::kNeedMore:
        hand_over();
        Receive(end, open);
        if (!open) return TOutcome::kFailed;
        continue;
    }
  }
  return TOutcome::kFailed;
}

// Appends what has arrived to the reader; `open` false when the connection is
// over (time-out, close or failure), with `end` saying why.
void THTTPInputThread::Receive(TEnd& end, bool& open) {
  pollfd p{socket_, POLLIN, 0};
  const int ready = PollFor(&p, 1, receive_wait_);
  if (ready <= 0) {
    end.kind = ready == 0 ? TCameraFailure::kTimeout : TCameraFailure::kError;
    end.reason = ready == 0 ? TCameraReason::kNoData : TCameraReason::kClosed;
    open = false;
    return;
  }
  // Takes what has arrived without asking how much first: a read that leaves part
  // of its room empty has emptied the socket, so a frame usually costs one read.
  int total = 0;
  while (reader_.Buffered() < TCameraAnswerReader::kMaxBuffered) {
    const ssize_t n = recv(socket_, reader_.Room(kChunk), kChunk, MSG_DONTWAIT);
    reader_.Commit(n > 0 ? static_cast<int>(n) : 0);
    if (n > 0) {
      counters_->bytes_received.Add(static_cast<uint64_t>(n));
      total += static_cast<int>(n);
      if (n < kChunk) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // all taken
    if (total > 0) return;                                           // the next call sees the end
    // The end of the stream, or a pending socket error (a reset, an unreachable
    // camera): a readable socket with nothing to read means the camera is gone.
    // Without one image, whatever came was no image stream.
    end.kind = end.frames > 0 ? TCameraFailure::kClosed : TCameraFailure::kBadAnswer;
    end.reason = end.frames > 0 || reader_.Buffered() == 0 ? TCameraReason::kClosed
                                                           : TCameraReason::kNotImageStream;
    open = false;
    return;
  }
}

// The camera's health after an attempt, and one warning when it stops
// delivering or cannot connect (never one per retry).
void THTTPInputThread::Report(const TEnd& end) {
  const bool digest_status = end.reason == TCameraReason::kHttpStatus;
  counters_->health.Set(TCameraState::kFailing, end.reason, digest_status ? end.status : 0,
                        digest_status && end.status == 401 ? end.scheme : std::string());
  if (logged_ == TCameraState::kFailing) return;
  logged_ = TCameraState::kFailing;
  Logger().Warn(label_ + ": not delivering pictures: " + CameraReasonText(counters_->health.Get()));
}

void THTTPInputThread::CloseSocket() {
  if (socket_ < 0) return;
  shutdown(socket_, SHUT_RDWR);
  close(socket_);
  socket_ = -1;
}

// The pause after a failed attempt, cut short when the thread is told to end.
void THTTPInputThread::Pause(std::chrono::milliseconds span) {
  PauseUnless(span, [this] { return Terminated(); });
}

}  // namespace lumotra
