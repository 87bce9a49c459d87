// The metrics page: administrators only (the access rule treats "/metrics"
// like "/admin/"). Gathers the counters without a lock or the owner thread
// and writes them with the pure formatter (metrics_format.h).
// Threads: request connection threads.
#pragma once

#include "http/http_message.h"

namespace lumotra {

class TChannelTable;
class TChannelUse;
class TCounter;
class THttpComponent;

class TMetricsHandler {
 public:
  struct TContext {
    const TChannelTable& channels;
    const TChannelUse& channel_use;   // the cameras' counters
    const THttpComponent& component;  // connections open and refused
    const TCounter& failed_logins;
  };
  explicit TMetricsHandler(const TContext& context) : ctx_(context) {}

  // The counters in the Prometheus text format (text/plain; version=0.0.4):
  // the server's, then every channel that has a viewer, sent a part,
  // received a frame or has a camera running, then every camera. It reads
  // atomics and takes no channel lock, so it answers at once also while an
  // idle scan or a restart holds the owner thread; a scrape while the server
  // is stopped (a restart) finds no listener.
  void HandleMetrics(const THttpRequest& req, THttpResponse& res);

 private:
  const TContext ctx_;
};

}  // namespace lumotra
