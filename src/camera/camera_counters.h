// What a camera's input side counts for the metrics (connections, failures by
// kind, bytes received) and its health (state, reason, time of the change).
// The camera owns the block (shared, so a metrics reader or a page may hold it
// while the camera goes away); its input thread counts.
// Threads: the input thread counts and sets the health, the owner thread sets
// `running` and the health on start and stop, any thread reads.
#pragma once

#include <array>
#include <atomic>
#include <string_view>

#include "base/counter.h"
#include "camera/camera_health.h"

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

struct TCameraCounters {
  TCounter connects;    // connections made
  TCounter reconnects;  // connections made after an earlier one of the same start
  TCounter bytes_received;
  std::array<TCounter, kCameraFailureKinds> failures;
  std::atomic<bool> running{false};  // started (its input exists)
  TCameraHealth health;              // state and reason, for the log and the administration

  void Fail(TCameraFailure kind) { failures[static_cast<int>(kind)].Add(); }
  uint64_t Failures(TCameraFailure kind) const { return failures[static_cast<int>(kind)].Get(); }
};

}  // namespace lumotra
