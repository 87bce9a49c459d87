// The metrics page: a snapshot of the server's, channels' and cameras'
// counters written in the Prometheus text exposition format (version 0.0.4).
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/camera_failure.h"

namespace lumotra {

// The content type of the metrics page.
inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

struct TServerMetrics {
  int64_t open_connections = 0;
  uint64_t refused_connections = 0;
  uint64_t failed_logins = 0;
  std::optional<int64_t> resident_bytes;  // absent: its sample is left out
  std::optional<int64_t> threads;
};

struct TChannelMetrics {
  int channel = 0;
  int64_t viewers = 0;
  uint64_t parts_sent = 0;
  uint64_t bytes_sent = 0;
  uint64_t frames_received = 0;
  std::optional<double> frame_age_seconds;  // absent before the first frame
  bool cameras_running = false;
};

struct TCameraMetrics {
  int camera = 0;  // position in the camera list, from 1
  int channel = 0;
  uint64_t connects = 0;
  uint64_t reconnects = 0;
  uint64_t bytes_received = 0;
  std::array<uint64_t, kCameraFailureKinds> failures{};  // by TCameraFailure
};

struct TMetricsSnapshot {
  TServerMetrics server;
  std::vector<TChannelMetrics> channels;  // in the order they are written
  std::vector<TCameraMetrics> cameras;
};

// Every family with its HELP and TYPE lines, also when it has no sample.
std::string FormatMetrics(const TMetricsSnapshot& snapshot);

}  // namespace lumotra
