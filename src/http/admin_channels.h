// Channel and settings administration: the channel edit page, the change and
// on/off actions, the two channel documents, and the settings action. The
// channel handlers change the database only (the channel table takes a
// change with the next restart action); the settings action also gives the
// running server its new video prefixes at once.
// Threads: request connection threads.
#pragma once

#include <string_view>
#include <vector>

#include "http/http_message.h"

namespace lumotra {

class TPages;
class TVideoPaths;

class TChannelAdmin {
 public:
  // `fixed_routes`: the URL table's fixed prefixes, which a video prefix must
  // keep clear of (FixedRoutePrefixes).
  TChannelAdmin(const TPages& pages, TVideoPaths& video_paths, std::vector<std::string_view> fixed_routes)
      : pages_(pages), video_paths_(video_paths), fixed_routes_(std::move(fixed_routes)) {}

  // Refusals and redirects as for users, to /admin/channels.html or
  // /admin/settings.html.
  //
  // The channel documents: every row, and the row of "channel_id" (0 when
  // not a number; empty above 1024).
  void HandleChannelsXml(const THttpRequest& req, THttpResponse& res);
  void HandleChannelInfoXml(const THttpRequest& req, THttpResponse& res);
  // The edit form of "channel_id": {channel_id}, {channel_name},
  // {channel_maxfps} and {channel_state} ("1"/"0") in admin/editchannel.html.
  void HandleEditChannelPage(const THttpRequest& req, THttpResponse& res);
  // Name (untrimmed, not empty), maximum fps (1..100) and state (on when the
  // number's lowest eight bits are not all zero) of an existing channel; the
  // channel table takes them with the next restart.
  void HandleEditChannel(const THttpRequest& req, THttpResponse& res);
  // "state" 0 or 1 for "channel_id" 1..1024 (a range test, not a lookup).
  void HandleSetChannelState(const THttpRequest& req, THttpResponse& res);
  // Port (1..65535) and the two video prefixes (not blank; kept exactly as
  // sent). The prefixes apply at once, before the database write, and stay
  // even when that write fails; the port applies with the next restart.
  void HandleSaveSettings(const THttpRequest& req, THttpResponse& res);

 private:
  const TPages& pages_;
  TVideoPaths& video_paths_;
  std::vector<std::string_view> fixed_routes_;
};

}  // namespace lumotra
