// The PTZ, log and restart endpoints.
#include "base/log.h"
#include "data/store_snapshot.h"
#include "data/user_manager.h"
#include "http/admin_forms.h"
#include "http/http_server.h"
#include "http/ptz_request.h"
#include "http/request_checks.h"

namespace lumotra {

void THTTPServer::HandlePTZ(const THttpRequest& req, THttpResponse&) {
  const int channel = ParseIntParam(req.Param("channel"));
  TChannel* c = Channel(channel);
  if (!c) return;
  {
    ChannelLock lock(*c);
    c->SetLastAccess(c->Now());
  }
  // The cameras must be running before the command reaches them.
  ChannelUseMessage(channel, true);
  std::optional<TPTZRequest> cmd = ChoosePTZCommand(req);
  if (!cmd) return;
  cmd->Channel = channel;
  PTZCommandMessage(*cmd);
}

void THTTPServer::HandleLog(const THttpRequest&, THttpResponse&) {}

void THTTPServer::HandleRestart(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  // Everything is read before anything is replaced: a store that cannot be
  // read leaves the users, cameras, channels and streams as they are.
  auto snapshot = std::make_shared<TStoreSnapshot>();
  std::string failed;
  if (!ReadStoreSnapshot(*snapshot, failed)) {
    Logger().Error("[HTTP Server] Restart refused: " + failed +
                   " could not be read; users, cameras, channels and settings stay as they were");
    SendAdminError(*this, res, Text::RestartStoreUnreadable);
    res.SetStatus(503, "Service Unavailable");
    return;
  }
  changes_pending_.store(false, std::memory_order_relaxed);
  users_->ReplaceUsers(snapshot->users);
  ApplyChannels(snapshot->channels);
  RestartMessage(std::move(snapshot));
}

}  // namespace lumotra
