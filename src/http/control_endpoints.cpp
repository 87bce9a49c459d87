// The PTZ, log and restart endpoints.
#include "http/control_endpoints.h"

#include "base/log.h"
#include "core/channel_use.h"
#include "data/store_snapshot.h"
#include "data/user_manager.h"
#include "http/admin_forms.h"
#include "http/pages.h"
#include "http/pending_changes.h"
#include "http/ptz_request.h"
#include "http/request_checks.h"

namespace lumotra {

void TControlHandlers::HandlePTZ(const THttpRequest& req, THttpResponse&) {
  const int channel = ParseIntParam(req.Param("channel"));
  TChannel* c = ctx_.channels.Channel(channel);
  if (!c) return;
  {
    ChannelLock lock(*c);
    c->SetLastAccess(c->Now());
  }
  // The cameras must be running before the command reaches them.
  ctx_.channel_use.ChannelUseMessage(channel, true);
  std::optional<TPTZRequest> cmd = ChoosePTZCommand(req);
  if (!cmd) return;
  cmd->Channel = channel;
  ctx_.channel_use.PTZCommandMessage(*cmd);
}

void TControlHandlers::HandleLog(const THttpRequest&, THttpResponse&) {}

void TControlHandlers::HandleRestart(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  // Everything is read before anything is replaced: a store that cannot be
  // read leaves the users, cameras, channels and streams as they are.
  auto snapshot = std::make_shared<TStoreSnapshot>();
  std::string failed;
  if (!ReadStoreSnapshot(*snapshot, failed)) {
    Logger().Error("[HTTP Server] Restart refused: " + failed +
                   " could not be read; users, cameras, channels and settings stay as they were");
    SendAdminError(ctx_.pages, res, Text::RestartStoreUnreadable);
    res.SetStatus(503, "Service Unavailable");
    return;
  }
  ctx_.pending.Clear();
  ctx_.users.ReplaceUsers(snapshot->users);
  ctx_.channels.ApplyChannels(snapshot->channels);
  ctx_.channel_use.RestartMessage(std::move(snapshot));
}

}  // namespace lumotra
