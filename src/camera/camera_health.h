// A camera's health as an operator reads it: whether it delivers pictures and,
// when it does not, why, with the time of the last change. The input side sets
// it on each change of state (never per retry); pages and logs read it.
// Threads: Set from the camera's input thread (and the owner thread on start
// and stop), Get from any thread; a small lock guards the record.
#pragma once

#include <chrono>
#include <string>

#include "base/mutex.h"

namespace lumotra {

enum class TCameraState {
  kIdle,        // not started
  kStarting,    // started, no picture yet and no failure yet
  kDelivering,  // pictures arrive
  kFailing,     // the last connection attempt or connection failed; see the reason
};

// Why a camera is failing (kNone while it is not).
enum class TCameraReason {
  kNone,
  kNameNotFound,    // the host name does not resolve
  kRefused,         // the connection was refused or the host is unreachable
  kNoAnswer,        // no connection within 5 s
  kHttpStatus,      // the camera answered with a status other than 2xx (see http_status)
  kTooLarge,        // 2 MiB without an image end, or a part or chunk over the caps
  kNotImageStream,  // the answer holds no JPEG images (or is not HTTP at all)
  kClosed,          // the camera closed the connection
  kNoData,          // nothing received for the receive wait (20 s)
};

struct TCameraHealthView {
  TCameraState state = TCameraState::kIdle;
  TCameraReason reason = TCameraReason::kNone;
  int http_status = 0;  // with kHttpStatus: the status number
  std::string
      auth_scheme;  // with kHttpStatus 401: the scheme the camera asked for ("Digest", "Basic")
  std::chrono::system_clock::time_point changed;  // when the state or reason last changed
};

class TCameraHealth {
 public:
  // Records a state and reason; returns false (and keeps the time of the last
  // change) when they equal what is held, so a caller logs only real changes.
  bool Set(TCameraState state, TCameraReason reason = TCameraReason::kNone, int http_status = 0,
           const std::string& auth_scheme = {}) EXCLUDES(mu_);
  TCameraHealthView Get() const EXCLUDES(mu_);

 private:
  mutable TMutex mu_;
  TCameraHealthView view_ GUARDED_BY(mu_);
};

// "idle", "starting", "delivering", "failing".
const char* CameraStateName(TCameraState state);
// The reason in words, as the log and the administration show it: "name not
// found", "refused", "no answer within 5 s", "HTTP 404", "HTTP 401 (Digest)",
// "answer too large", "not an image stream", "closed", "no data for 20 s";
// empty for kNone.
std::string CameraReasonText(const TCameraHealthView& view);

}  // namespace lumotra
