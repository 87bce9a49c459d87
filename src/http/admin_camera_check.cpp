// The camera forms' "check" action: tries the typed address once and answers
// with the first picture or the reason there is none. Writes nothing.
#include <chrono>

#include "data/record_ops.h"
#include "data/records.h"
#include "http/admin_cams.h"
#include "http/admin_forms.h"
#include "http/camera_check.h"
#include "http/markup.h"
#include "http/pages.h"
#include "http/request_checks.h"
#include "text/base64.h"

namespace lumotra {
namespace {

// The stored password of camera `id` (the edit form sends only the marker).
std::string StoredPassword(int id) {
  std::vector<TCamInfo> cams;
  std::vector<int32_t> ids;
  GetCamInfoList(cams, &ids);
  for (size_t i = 0; i < cams.size(); ++i)
    if (ids[i] == id) return cams[i].CameraPassword;
  return {};
}

}  // namespace

void TCameraAdmin::HandleCheckCam(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  const auto started = std::chrono::steady_clock::now();
  const std::string host = TrimBlanks(req.Param("cam_host"));
  const std::optional<int> port = NumberParamIn(req, "cam_port", 1, 65535);
  std::string path = req.Param("cam_path");
  std::string password = req.Param("cam_password");
  if (password == kUnchangedSecret) password = StoredPassword(IdParamOrZero(req, "cam_id"));
  // The add form has no path of its own: the chosen model's.
  TCamModelInfo model;
  if (path.empty() && GetCamModelInfo(IdParamOrZero(req, "cam_model"), model)) path = model.Path;
  TCameraCheckResult result;
  if (host.empty() || !port)
    result.reason = "address";
  else
    result = CheckCamera(host, *port, path.empty() ? "/" : path, TrimBlanks(req.Param("cam_user")),
                         password);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  std::string out = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><camcheck reason=\"" +
                    XMLEncode(result.reason) + "\" http_status=\"" +
                    (result.http_status ? std::to_string(result.http_status) : "") +
                    "\" auth_scheme=\"" + XMLEncode(result.auth_scheme) + "\" ms=\"" +
                    std::to_string(ms) + "\">";
  if (!result.image.empty()) out += "<image>" + EncodeBase64(result.image) + "</image>";
  out += "</camcheck>";
  res.cache_control = "no-cache";
  SendDocument(res, std::move(out));
}

}  // namespace lumotra
