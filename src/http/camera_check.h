// The administration's "check" of a camera address before it is saved: one
// connection to the typed address with the typed credentials, under the
// camera side's caps (connect limit, 2 MiB, answer time), until the first
// picture or the reason there is none. Nothing is stored.
// Threads: CheckCamera blocks its caller (a connection thread); the judge is
// pure, any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumotra {

struct TCameraCheckResult {
  std::string reason;       // empty when a picture came; else a reason word of camera_states.h
  int http_status = 0;      // with "http"
  std::string auth_scheme;  // with "http" 401: the scheme the camera asked for
  std::string image;        // the first JPEG (SOI to EOI)
};

struct TCameraCheckLimits {
  std::chrono::milliseconds connect{5000};  // as the camera side: "no answer" after this
  std::chrono::milliseconds answer{10000};  // the whole check, connect included
  size_t max_bytes = 2 << 20;               // as the camera side: 2 MiB without a picture
};

// What the answer's bytes so far say, read as the camera side reads them
// (head, chunked coding, parts, JPEG structure): a picture, an HTTP status
// other than 2xx, "not_image" (it ended, or broke off, without a picture),
// "too_large" (the cap passed without a picture) or "closed" (ended with
// nothing); nullopt while more bytes may tell.
std::optional<TCameraCheckResult> JudgeCameraAnswer(std::string_view bytes, bool ended,
                                                    size_t max_bytes);

// Connects to host:port (a name or an IPv4 or IPv6 literal; addresses tried in
// the resolver's order), sends the video request for `path` with Basic
// credentials (the camera's first request) and judges the answer; "name_not_found",
// "refused" and "no_answer" (no connection within the connect limit, or no
// verdict within the answer limit) besides the judge's reasons.
TCameraCheckResult CheckCamera(const std::string& host, int port, const std::string& path,
                               const std::string& user, const std::string& password,
                               const TCameraCheckLimits& limits = {});

}  // namespace lumotra
