// The snapshot and stream endpoints.
// Threads: request connection threads; a stream after its first part belongs
// to the streaming workers.
#pragma once

#include <chrono>

#include "http/http_message.h"

namespace lumotra {

class TChannelTable;
class TChannelUse;
class TStreamWorkers;

class TVideoHandlers {
 public:
  // A request for a channel without a fresh frame whose cameras were asked to
  // start holds on until the first frame arrives, up to kFirstFrameWait: a
  // player's first request then gets video, not an empty 200.
  static constexpr std::chrono::milliseconds kFirstFrameWait{10000};

  TVideoHandlers(TChannelTable& channels, TChannelUse& channel_use, TStreamWorkers& workers)
      : channels_(channels), channel_use_(channel_use), workers_(workers) {}

  // "channel" 1..1024, else an empty 200.
  // One JPEG of the channel's latest frame, or an empty 200 after 500 ms
  // when it stays stale.
  void HandleJPEG(const THttpRequest& req, THttpResponse& res);
  // A multipart/x-mixed-replace stream paced by "fps" (1..100, capped by the
  // channel's MaxFPS) until the channel goes stale, the client leaves or the
  // server stops; an empty 200 after 500 ms when the channel is disabled or
  // stays stale. The header and the first part go out on the connection's
  // thread; then the streaming workers (stream_workers.h) own the stream.
  void HandleMJPEG(const THttpRequest& req, THttpResponse& res);

 private:
  TChannelTable& channels_;
  TChannelUse& channel_use_;
  TStreamWorkers& workers_;
};

}  // namespace lumotra
