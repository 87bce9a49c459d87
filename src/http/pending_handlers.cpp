// Handlers whose real bodies live elsewhere and replace these: the PTZ
// endpoint and the administration rows of the URL table. Until then their
// URLs answer 404, like a missing page.
#include "http/http_server.h"

namespace lumotra {

void THTTPServer::HandlePTZ(const THttpRequest&, THttpResponse& res) {
  res.SetStatus(404, "Not found");
  res.SetDefaultBody();
}

void THTTPServer::HandleAdmin(TRoute, const THttpRequest&, THttpResponse& res) {
  res.SetStatus(404, "Not found");
  res.SetDefaultBody();
}

}  // namespace lumotra
