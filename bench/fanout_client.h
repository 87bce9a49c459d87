// The viewer side of the fan-out benchmarks: N MJPEG stream requests on
// non-blocking sockets served by one epoll loop on the calling thread, for a
// bounded time, counting the parts and bytes each viewer receives. Where a
// part's JPEG carries the demo camera's comment stamp, the viewer also takes
// the camera-to-viewer latency and notices camera frames that never came.
// One thread: the caller's.
#pragma once

#include <cstdint>
#include <string>

#include "bench_util.h"

namespace lumotra::bench {

struct TLoadOptions {
  std::string host = "127.0.0.1";  // loopback only
  int port = 0;
  // "{channel}" in the path becomes 1 + (viewer index % channels): viewers
  // spread evenly over channels 1..channels.
  std::string path = "/mjpeg?channel=1&fps=25";
  int channels = 1;
  std::string user, password;  // Basic credentials, sent when user is set
  int viewers = 1;
  double warmup_seconds = 2;  // connecting and settling, not measured
  double seconds = 10;        // the measured window
};

struct TLoadResult {
  int viewers = 0;
  int streaming = 0;         // viewers that got a multipart response
  int not_a_stream = 0;      // empty 200 answers (a channel without frames), retried
  int http_errors = 0;       // viewers refused with another status
  int last_error_status = 0;
  int connect_failures = 0;
  int framing_errors = 0;
  int ended_early = 0;       // streams the server closed before the end
  Spread parts_per_second;   // per viewer over the window; a viewer without a stream counts 0
  double window_seconds = 0;
  uint64_t window_bytes = 0;  // received within the window, all viewers
  uint64_t total_bytes = 0;   // received over the whole run
  double mb_per_second = 0;   // window_bytes / window_seconds / 1e6
  double mean_part_bytes = 0;  // JPEG body bytes per part, whole run
  // From the parts that carry the camera's stamp and complete in the window:
  // the time from the camera's stamp to the part's last byte arriving.
  uint64_t latency_samples = 0;
  double latency_p50_ms = 0, latency_p99_ms = 0, latency_max_ms = 0;
  // Camera frame numbers a viewer never saw between two it did (the relay's
  // frame-rate limit, or frames replaced before they were sent).
  uint64_t frames_skipped = 0;
  // Parts that repeat the camera frame of the part before them (a viewer
  // paced faster than the camera).
  uint64_t frames_repeated = 0;
  double cpu_seconds = 0;     // the load loop's own CPU time
  double run_seconds = 0;
};

// Runs the load; returns when the window has passed. Refuses (throws
// std::invalid_argument) a host that is not a loopback address.
TLoadResult RunLoad(const TLoadOptions& options);

// Human-readable lines, then one "RESULT key=value ..." line for scripts.
std::string FormatLoadResult(const TLoadResult& r);

}  // namespace lumotra::bench
