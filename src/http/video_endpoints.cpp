// The snapshot and stream endpoints and their pacing.
#include "http/video_endpoints.h"

#include "base/clock.h"
#include "core/channel_use.h"
#include "http/multipart.h"
#include "http/request_checks.h"
#include "http/server_identity.h"
#include "http/stream_rate.h"
#include "http/stream_workers.h"

namespace lumotra {

namespace {

// Waits while `c` has no fresh frame, its cameras are there to deliver one,
// the client stays and the server runs, at most kFirstFrameWait; stamps
// LastAccess meanwhile so the cameras keep running. True when a frame came.
bool AwaitFirstFrame(TChannel& c, bool has_cameras, THttpResponse& res) {
  bool stale = true;
  auto arrived_or_gone = [&] {
    {
      ChannelLock lock(c);
      c.SetLastAccess(c.Now());
      stale = c.IsStale();
    }
    return !stale || res.Stopping() || !res.Connected();
  };
  if (has_cameras) PauseUnless(TVideoHandlers::kFirstFrameWait, arrived_or_gone);
  return !stale;
}

}  // namespace

void TVideoHandlers::HandleJPEG(const THttpRequest& req, THttpResponse& res) {
  const int channel = ParseIntParam(req.Param("channel"));
  TChannel* c = channels_.Channel(channel);
  if (!c) return;
  res.content_type = "image/jpeg";
  res.server = std::string(kRealm);
  res.cache_control = "no-cache";
  res.connection = "close";
  bool stale;
  {
    ChannelLock lock(*c);
    c->SetLastAccess(c->Now());
    stale = c->IsStale();
  }
  channel_use_.ChannelInUse(channel);
  if (stale) stale = !AwaitFirstFrame(*c, channel_use_.HasCameras(channel), res);
  if (stale) {
    TimerSleep(500);
    return;
  }
  TChannel::Frame frame;
  {
    ChannelLock lock(*c);
    frame = c->FrameData();
  }
  res.content_length = static_cast<int64_t>(frame->size());
  res.SetBody(std::move(frame));  // shared with the channel, not copied
}

void TVideoHandlers::HandleMJPEG(const THttpRequest& req, THttpResponse& res) {
  const int channel = ParseIntParam(req.Param("channel"));
  TChannel* c = channels_.Channel(channel);
  if (!c) return;
  double fps = ParseFps(req.Param("fps"));
  if (!c->Active()) {
    TimerSleep(500);
    return;
  }
  bool stale;
  {
    ChannelLock lock(*c);
    fps = EffectiveFps(fps, c->MaxFPS());
    c->SetLastAccess(c->Now());
    stale = c->IsStale();
  }
  channel_use_.ChannelInUse(channel);
  if (stale) stale = !AwaitFirstFrame(*c, channel_use_.HasCameras(channel), res);
  if (stale) {  // nothing to stream: the client may ask again
    TimerSleep(500);
    return;
  }
  res.server = std::string(kRealm);
  res.cache_control = "no-cache";
  res.pragma = "no-cache";
  res.expires = WallClock::now();
  res.connection = "close";
  res.content_type = std::string(kMultipartContentType);
  res.accel_buffering = "no";  // a proxy that buffers would hold each frame back
  res.WriteHeader();
  // HEAD asks for the header alone: there is no body to stream.
  if (req.method == "HEAD" || res.Stopping() || !res.Connected()) return;

  // The first part goes out here; the rest comes from a streaming worker.
  TStreamHandOver stream;
  TChannel::Frame frame;
  {
    ChannelLock lock(*c);
    stale = c->IsStale();
    if (!stale) {
      TChannel::TLatest latest = c->Latest();
      frame = std::move(latest.frame);
      stream.first_seq = latest.seq;
      stream.first_arrival_us = latest.ticks;
      c->SetLastAccess(c->Now());
    }
  }
  if (stale) {  // no new frame for 10 s: the stream ends
    TimerSleep(500);
    return;
  }
  // The frame goes out from the channel's shared buffer, outside the lock.
  const std::string head = PartHeader(frame->size(), true);
  res.WriteRaw({head, *frame});
  c->CountPart(head.size() + frame->size());
  stream.first_sent_us = MonotonicMicros();
  stream.socket = res.HandOver();
  if (!stream.socket) return;  // a connection that cannot be handed on ends after its first part
  stream.channel = c;
  stream.channel_number = channel;
  stream.fps = fps;
  workers_.Adopt(std::move(stream));
}

}  // namespace lumotra
