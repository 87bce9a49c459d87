// Documents the pages ask for beside the administration's own: who is
// watching and which channels matter (/viewinfo.xml, any user), and how the
// cameras are doing (/admin/camstates.xml, administrators).
// Threads: request connection threads.
#pragma once

#include "http/http_message.h"

namespace lumotra {

class TChannelTable;
class TChannelUse;
class TLoginGuard;
class TPendingChanges;
class TUserManager;

class TViewerDocuments {
 public:
  struct TContext {
    const TChannelTable& channels;
    const TChannelUse& channel_use;  // the cameras' counters
    TUserManager& users;
    const TLoginGuard& login_guard;
    const TPendingChanges& pending;
  };
  explicit TViewerDocuments(const TContext& context) : ctx_(context) {}

  // /viewinfo.xml, any user: the asker's level, whether they administer,
  // whether saved changes wait for "apply changes" (administrators only), and
  // the channels worth naming first (GetNotableChannelElements).
  void HandleViewInfo(const THttpRequest& req, THttpResponse& res);
  // /admin/camstates.xml: each running camera's state and reason and its
  // channel's frame figures (camera_states.h).
  void HandleCamStatesXml(const THttpRequest& req, THttpResponse& res);

 private:
  const TContext ctx_;
};

}  // namespace lumotra
