#include "camera/camera_health.h"

namespace lumotra {

namespace {
// A scheme is one short token; a camera's longer text is cut, not stored.
constexpr size_t kMaxScheme = 32;
}  // namespace

bool TCameraHealth::Set(TCameraState state, TCameraReason reason, int http_status,
                        const std::string& auth_scheme) {
  TMutexLock lock(mu_);
  if (view_.state == state && view_.reason == reason && view_.http_status == http_status &&
      view_.auth_scheme == auth_scheme.substr(0, kMaxScheme))
    return false;
  view_.state = state;
  view_.reason = reason;
  view_.http_status = http_status;
  view_.auth_scheme = auth_scheme.substr(0, kMaxScheme);
  view_.changed = std::chrono::system_clock::now();
  return true;
}

TCameraHealthView TCameraHealth::Get() const {
  TMutexLock lock(mu_);
  return view_;
}

const char* CameraStateName(TCameraState state) {
  switch (state) {
    case TCameraState::kIdle:
      return "idle";
    case TCameraState::kStarting:
      return "starting";
    case TCameraState::kDelivering:
      return "delivering";
    case TCameraState::kFailing:
      return "failing";
  }
  return "";
}

std::string CameraReasonText(const TCameraHealthView& view) {
  switch (view.reason) {
    case TCameraReason::kNone:
      return {};
    case TCameraReason::kNameNotFound:
      return "name not found";
    case TCameraReason::kRefused:
      return "refused";
    case TCameraReason::kNoAnswer:
      return "no answer within 5 s";
    case TCameraReason::kHttpStatus: {
      std::string text = "HTTP " + std::to_string(view.http_status);
      if (!view.auth_scheme.empty()) text += " (" + view.auth_scheme + ")";
      return text;
    }
    case TCameraReason::kTooLarge:
      return "answer too large";
    case TCameraReason::kNotImageStream:
      return "not an image stream";
    case TCameraReason::kClosed:
      return "closed";
    case TCameraReason::kNoData:
      return "no data for 20 s";
  }
  return {};
}

}  // namespace lumotra
