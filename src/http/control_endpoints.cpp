// The PTZ, log and restart endpoints.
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
  changes_pending_.store(false, std::memory_order_relaxed);
  RestartMessage();
  users_->ClearUsers();
  users_->LoadUsers();
  LoadChannels();
}

}  // namespace lumotra
