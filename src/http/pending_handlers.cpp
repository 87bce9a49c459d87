// The administration routes whose handlers are not built yet: their URLs
// answer 404, like a missing page. Each moves to its area's file when built.
#include "http/http_server.h"

namespace lumotra {
namespace {

void NotBuilt(THttpResponse& res) {
  res.SetStatus(404, "Not found");
  res.SetDefaultBody();
}

}  // namespace

void THTTPServer::HandleEditUserPage(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }
void THTTPServer::HandleAddUser(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }
void THTTPServer::HandleEditUser(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }
void THTTPServer::HandleDelUser(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }
void THTTPServer::HandleUsersXml(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }
void THTTPServer::HandleUserInfoXml(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }

void THTTPServer::HandleChannelsXml(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }
void THTTPServer::HandleChannelInfoXml(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }
void THTTPServer::HandleEditChannelPage(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }
void THTTPServer::HandleEditChannel(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }
void THTTPServer::HandleSetChannelState(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }
void THTTPServer::HandleSaveSettings(const THttpRequest&, THttpResponse& res) { NotBuilt(res); }

}  // namespace lumotra
