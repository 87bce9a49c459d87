// The administration rows of the URL table: until their handlers exist, their
// URLs answer 404, like a missing page.
#include "http/http_server.h"

namespace lumotra {

void THTTPServer::HandleAdmin(TRoute, const THttpRequest&, THttpResponse& res) {
  res.SetStatus(404, "Not found");
  res.SetDefaultBody();
}

}  // namespace lumotra
