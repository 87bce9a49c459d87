#include "camera/input_thread.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/clock.h"
#include "base/thread_role.h"
#include "camera/camera_requests.h"
#include "camera/retry_pause.h"

namespace lumotra {

namespace {
constexpr std::chrono::milliseconds kRetryPause{500};

TCameraReason HealthReason(TCameraFailure why) {
  switch (why) {
    case TCameraFailure::kConnect:
      return TCameraReason::kRefused;
    case TCameraFailure::kTimeout:
      return TCameraReason::kNoData;
    case TCameraFailure::kBadAnswer:
      return TCameraReason::kNotImageStream;
    default:
      return TCameraReason::kClosed;
  }
}
}  // namespace

THTTPInputThread::THTTPInputThread(OwnerLoop* loop, FrameSink sink, std::string host, int port,
                                   std::string path, std::string user, std::string password,
                                   std::chrono::milliseconds receive_wait,
                                   TCameraCounters* counters)
    : sink_(std::move(sink)),
      host_(std::move(host)),
      port_(port),
      path_(std::move(path)),
      user_(std::move(user)),
      password_(std::move(password)),
      receive_wait_(receive_wait),
      counters_(counters ? counters : &own_counters_),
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
    try {
      PrepareRequest();
      if (!ConnectSocket()) {
        if (!Terminated()) {
          counters_->Fail(TCameraFailure::kConnect);
          counters_->health.Set(TCameraState::kFailing, TCameraReason::kRefused);
        }
        Pause(retry.AfterFailure(kRetryPause));
        continue;
      }
      counters_->connects.Add();
      if (connected_before) counters_->reconnects.Add();
      connected_before = true;
      if (!SendRequest()) {  // the camera stays silent until stopped and started again
        counters_->Fail(TCameraFailure::kSend);
        return;
      }
      int length;
      bool had_frame = false;
      while (!Terminated() && (length = ReadFrame()) != -1) {
        if (length <= 0) continue;
        const bool had_frame_before = had_frame;
        had_frame = true;
        // Of the images received together only the newest is handed over: a
        // camera can never queue work for the owner thread faster than it is done.
        const uint8_t* frame = cutter_.TakeNewestFrame(length);
        retry.FrameArrived();
        if (!had_frame_before) counters_->health.Set(TCameraState::kDelivering);
        if (sink_) sink_(reinterpret_cast<const char*>(frame), length);
      }
      if (!Terminated()) {
        // A camera that closes without one image answered with something else
        // (an error page: wrong credentials or path).
        TCameraFailure why = end_.value_or(TCameraFailure::kError);
        if (why == TCameraFailure::kClosed && !had_frame) why = TCameraFailure::kBadAnswer;
        counters_->Fail(why);
        counters_->health.Set(TCameraState::kFailing, HealthReason(why));
      }
      CloseSocket();
      // Lost, stalled or over-long: at once after a frame, else with the growing pause.
      Pause(retry.AfterFailure(std::chrono::milliseconds(0)));
    } catch (...) {
      counters_->Fail(TCameraFailure::kError);
      CloseSocket();
      Pause(retry.AfterFailure(kRetryPause));
    }
  }
  CloseSocket();
}

void THTTPInputThread::PrepareRequest() {
  cutter_.Reset();
  request_ = BuildVideoRequest(host_, port_, path_, user_, password_);
  address_ = MakeAddress(ResolveHost(host_), port_);
  socket_ = -1;
  end_.reset();
}

bool THTTPInputThread::ConnectSocket() {
  TConnectLimits limits{[this] { return Terminated(); }};
  return ConnectPolled(address_, limits, &socket_) == TConnectResult::kConnected;
}

bool THTTPInputThread::SendRequest() {
  if (SendOnce(socket_, request_)) return true;
  CloseSocket();
  return false;
}

// Bytes appended, 0 when the camera closed the connection (or, readable, had nothing
// after all), -1 on time-out or failure.
int THTTPInputThread::ReceiveData() {
  if (socket_ < 0) return -1;
  pollfd p{socket_, POLLIN, 0};
  const int ready = PollFor(&p, 1, receive_wait_);
  if (ready <= 0) {
    EndWith(ready == 0 ? TCameraFailure::kTimeout : TCameraFailure::kError);
    return -1;
  }
  // Takes what has arrived without asking how much first: a read that leaves part
  // of its room empty has emptied the socket, so a frame usually costs one read.
  int total = 0;
  for (;;) {
    if (cutter_.Full()) {
      EndWith(TCameraFailure::kBadAnswer);  // 2 MiB without an image end
      CloseSocket();
      return -1;
    }
    const ssize_t n = recv(socket_, cutter_.Room(kChunk), kChunk, MSG_DONTWAIT);
    cutter_.Commit(n > 0 ? static_cast<int>(n) : 0);
    if (n > 0) {
      counters_->bytes_received.Add(static_cast<uint64_t>(n));
      total += static_cast<int>(n);
      if (n < kChunk) return total;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return total;  // all taken
    if (total > 0) return total;  // the next call sees the end
    // The end of the stream, or a pending socket error (a reset, an unreachable
    // camera): a readable socket with nothing to read means the camera is gone.
    EndWith(TCameraFailure::kClosed);
    CloseSocket();
    return 0;
  }
}

int THTTPInputThread::ReadFrame() {
  while (!Terminated()) {
    const int length = cutter_.NextFrame();
    if (length > 0) return length;
    if (ReceiveData() < 0) break;
  }
  return -1;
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
