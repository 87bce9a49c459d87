// Why a camera connection failed: the kinds the camera input counts and
// their names as the metrics page writes them. Below both, so that the
// metrics formatter knows the names without knowing cameras.
// Constants only; any thread.
#pragma once

#include <array>
#include <string_view>

namespace lumotra {

// Why a connection attempt or a connection ended without going on.
enum class TCameraFailure {
  kConnect,       // refused, unreachable, or no answer within the connect limit
  kSend,          // the request could not be sent (the input ends)
  kBadAnswer,     // no image before the end, not HTTP, a broken chunked coding, or 2 MiB without an
                  // image end
  kTimeout,       // no data within the receive wait
  kClosed,        // the camera closed the connection after sending images
  kError,         // a receive error or any other failure
  kNameNotFound,  // the host name does not resolve
  kUnauthorized,  // 401: the credentials were refused
  kForbidden,     // 403
  kNotFound,      // 404
  kServerError,   // 5xx
  kHttpStatus,    // any other status that is not 2xx (redirects beyond the limit too)
};
inline constexpr int kCameraFailureKinds = 12;

// The metric label of each kind, in enum order.
inline constexpr std::array<std::string_view, kCameraFailureKinds> kCameraFailureNames = {
    "connect",        "send",         "bad_answer", "timeout",   "closed",       "error",
    "name_not_found", "unauthorized", "forbidden",  "not_found", "server_error", "http_status"};

}  // namespace lumotra
