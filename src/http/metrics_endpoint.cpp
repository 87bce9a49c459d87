// The metrics page: gathers the counters without a lock or the owner thread
// and writes them with the pure formatter.
#include "http/metrics_endpoint.h"

#include <algorithm>
#include <chrono>

#include "base/counter.h"
#include "core/channel_use.h"
#include "http/http_component.h"
#include "http/metrics_format.h"
#include "sysinfo/host_facts.h"

namespace lumotra {

namespace {

// Reads the counters one after another, so a row may mix values from slightly different moments.
TCameraMetrics CameraRow(const TCameraSample& s) {
  TCameraMetrics m;
  m.camera = s.index;
  m.channel = s.channel;
  m.connects = s.counters->connects.Get();
  m.reconnects = s.counters->reconnects.Get();
  m.bytes_received = s.counters->bytes_received.Get();
  for (int k = 0; k < kCameraFailureKinds; ++k) m.failures[k] = s.counters->failures[k].Get();
  return m;
}

// The channel's row, or nothing for a channel that nobody used yet: the page
// stays small with 1024 channels.
std::optional<TChannelMetrics> ChannelRow(int n, const TChannel& c, bool cameras_running) {
  TChannelMetrics m;
  m.channel = n;
  m.viewers = c.Viewers();
  m.parts_sent = c.PartsSent();
  m.bytes_sent = c.BytesSent();
  m.frames_received = c.FramesReceived();
  m.cameras_running = cameras_running;
  // One nonzero total is enough: a channel with no viewer now but with parts sent keeps its row.
  if (m.viewers == 0 && m.parts_sent == 0 && m.frames_received == 0 && !cameras_running)
    return std::nullopt;
  // Before the first frame there is no time to measure from, so the age stays absent and its
  // sample is left out.
  if (m.frames_received > 0) {
    const std::chrono::duration<double> age = c.Now() - c.LatestFrameTime();
    // A frame may arrive between the two reads and be newer than the clock value; the age is then
    // held at 0 instead of going negative.
    m.frame_age_seconds = std::max(0.0, age.count());
  }
  return m;
}

}  // namespace

void TMetricsHandler::HandleMetrics(const THttpRequest&, THttpResponse& res) {
  TMetricsSnapshot snap;
  snap.server.open_connections = ctx_.component.ConnectionCount();
  snap.server.refused_connections = ctx_.component.RefusedConnections();
  snap.server.failed_logins = ctx_.failed_logins.Get();
  const TProcessFacts process = ProcessFacts();
  snap.server.resident_bytes = process.resident_bytes;
  snap.server.threads = process.threads;

  // The extra slot lets channel numbers, which start at 1, index directly; slot 0 stays unused.
  std::vector<bool> running(TChannelTable::kChannelCount + 1, false);
  for (const TCameraSample& s : ctx_.channel_use.CameraSamples()) {
    snap.cameras.push_back(CameraRow(s));
    // The range test protects the index below: a camera with a channel outside the table still
    // gets its own row but marks none. Cameras may share a channel, and one running is enough,
    // since the mark is not taken back.
    if (s.channel >= 1 && s.channel <= TChannelTable::kChannelCount &&
        s.counters->running.load(std::memory_order_relaxed))
      running[s.channel] = true;
  }
  // Walks the channels in ascending order, which is the order they have on the page.
  for (int n = 1; n <= TChannelTable::kChannelCount; ++n)
    if (std::optional<TChannelMetrics> row = ChannelRow(n, *ctx_.channels.Channel(n), running[n]))
      snap.channels.push_back(*row);

  res.content_type = std::string(kMetricsContentType);
  res.cache_control = "no-cache";
  res.SetBody(FormatMetrics(snap));
}

}  // namespace lumotra
