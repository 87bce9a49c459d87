// The PTZ, log and restart endpoints.
// Threads: request connection threads; what reaches the cameras is handed to
// the owner thread (TChannelUse).
#pragma once

#include "http/http_message.h"

namespace lumotra {

class TChannelTable;
class TChannelUse;
class TPages;
class TPendingChanges;
class TUserManager;

class TControlHandlers {
 public:
  struct TContext {
    TChannelTable& channels;
    TChannelUse& channel_use;
    TUserManager& users;
    const TPages& pages;
    TPendingChanges& pending;
  };
  explicit TControlHandlers(const TContext& context) : ctx_(context) {}

  // Starts the channel's cameras and hands them the command chosen from
  // "move", "preset" or "zoom"; the answer is an empty 200.
  void HandlePTZ(const THttpRequest& req, THttpResponse& res);
  // Answers an empty 200.
  void HandleLog(const THttpRequest& req, THttpResponse& res);
  // Refuses cross-site requests first; reads the whole store, then reloads
  // users and channels now and queues a restart of the coordinator. A store
  // that cannot be read answers 503 and replaces nothing.
  void HandleRestart(const THttpRequest& req, THttpResponse& res);

 private:
  const TContext ctx_;
};

}  // namespace lumotra
