// Camera administration: the edit page, the add, change and delete actions,
// and the XML and picture endpoints the camera pages read. The running
// cameras are not touched: changes reach them through the restart action.
#include "http/admin_cams.h"

#include <optional>
#include <string>

#include "base/cam_commands.h"
#include "base/log.h"
#include "core/channel_table.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "http/admin_forms.h"
#include "http/file_types.h"
#include "http/markup.h"
#include "http/page_template.h"
#include "http/pages.h"
#include "http/request_checks.h"
#include "http/store_documents.h"

namespace lumotra {
namespace {

constexpr const char* kCamsPage = "/admin/cams.html";

// The camera's text fields that the edit page shows and the edit action
// takes as sent; each goes by one name as parameter and, in braces, as
// placeholder. The command paths follow the same rule through kCamPaths.
struct TCamTextParam {
  std::string_view param;
  std::string TCamInfo::*field;
};
constexpr TCamTextParam kExactTexts[] = {
    {"cam_user", &TCamInfo::CameraUserName},
    {"cam_password", &TCamInfo::CameraPassword},
    {"cam_path", &TCamInfo::CameraPath},
};

std::string Placeholder(std::string_view param) { return "{" + std::string(param) + "}"; }

// "<what> - name, host, port": the debug line of a successful change.
void LogChange(Text what, const TCamInfo& cam) {
  Logger().Debug(Ru(what) + " - " + cam.CameraName + ", " + cam.CameraHost + ", " +
                 std::to_string(cam.CameraPort));
}

// The checks the add and the change share, in their order after the first
// ones of each: host, then port(s), then channel. Fills `cam`; the text of
// the first failed check, or nullopt.
std::optional<Text> ReadAddress(const THttpRequest& req, bool with_ptz_port, TCamInfo& cam) {
  cam.CameraHost = TrimBlanks(req.Param("cam_host"));
  if (cam.CameraHost.empty()) return Text::CamHostMissing;
  std::optional<int> port = NumberParamIn(req, "cam_port", 1, 65535);
  if (!port) return Text::CamPortInvalid;
  // A new camera takes its PTZ commands on its video port.
  std::optional<int> ptz_port = with_ptz_port ? NumberParamIn(req, "cam_ptz_port", 1, 65535) : port;
  if (!ptz_port) return Text::CamPortInvalid;
  std::optional<int> channel = NumberParamIn(req, "cam_channel", 1, TChannelTable::kChannelCount);
  if (!channel) return Text::CamChannelInvalid;
  cam.CameraPort = *port;
  cam.CameraPTZPort = *ptz_port;
  cam.CameraChannel = *channel;
  return std::nullopt;
}

}  // namespace

void TCameraAdmin::HandleEditCamPage(const THttpRequest& req, THttpResponse& res) {
  std::optional<int> id = NumberParam(req, "cam_id");
  TCamInfo cam;
  if (!id || !GetCamInfo(*id, cam)) return SendAdminError(pages_, res, Text::CamNotFound);
  const std::string path = pages_.RootFolder() + "admin/editcam.html";
  TPage page(pages_.LoadTextFile(path));
  page.Replace("{cam_id}", std::to_string(*id));
  page.Replace("{cam_name}", XMLEncode(cam.CameraName));
  page.Replace("{cam_host}", XMLEncode(cam.CameraHost));
  page.Replace("{cam_port}", std::to_string(cam.CameraPort));
  page.Replace("{cam_ptz_port}", std::to_string(cam.CameraPTZPort));
  // The password field gets the "unchanged" marker (GetCamInfo's), never the stored password.
  for (const TCamTextParam& t : kExactTexts)
    page.Replace(Placeholder(t.param), XMLEncode(cam.*t.field));
  page.Replace("{channels_listbox}", GetChannelsOptions(cam.CameraChannel));
  for (const TCamPathNames& p : kCamPaths)
    page.Replace(Placeholder(p.param), XMLEncode(cam.CommandPath(p.path)));
  SendPage(res, path, page.Text());
}

void TCameraAdmin::HandleAddCam(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  TCamInfo cam;
  cam.CameraName = TrimBlanks(req.Param("cam_name"));
  if (cam.CameraName.empty()) return SendAdminError(pages_, res, Text::CamNameMissing);
  std::optional<int> model_id = NumberParam(req, "cam_model");
  TCamModelInfo model;
  if (!model_id || !GetCamModelInfo(*model_id, model))
    return SendAdminError(pages_, res, Text::CamModelInvalid);
  cam.CameraPath = model.Path;
  for (const TCamPathNames& p : kCamPaths) cam.CommandPath(p.path) = model.Command(p.path);
  if (std::optional<Text> error = ReadAddress(req, false, cam))
    return SendAdminError(pages_, res, *error);
  cam.CameraUserName = TrimBlanks(req.Param("cam_user"));
  cam.CameraPassword = TrimBlanks(req.Param("cam_password"));
  if (!AddCamInfo(cam)) return SendAdminError(pages_, res, Text::CamAddFailed);
  LogChange(Text::CamAdded, cam);
  res.Redirect(kCamsPage);
}

void TCameraAdmin::HandleEditCam(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  std::optional<int> id = NumberParam(req, "cam_id");
  if (!id) return SendAdminError(pages_, res, Text::CamNotFound);
  TCamInfo cam;
  cam.CameraName = TrimBlanks(req.Param("cam_name"));
  if (cam.CameraName.empty()) return SendAdminError(pages_, res, Text::CamNameMissing);
  if (std::optional<Text> error = ReadAddress(req, true, cam))
    return SendAdminError(pages_, res, *error);
  // Exactly as sent; a password that comes back as the "unchanged" marker
  // keeps the stored one (UpdateCamInfo).
  for (const TCamTextParam& t : kExactTexts) cam.*t.field = req.Param(t.param);
  for (const TCamPathNames& p : kCamPaths) cam.CommandPath(p.path) = req.Param(p.param);
  // An id without a camera changes no row and still counts as done.
  if (!UpdateCamInfo(*id, cam)) return SendAdminError(pages_, res, Text::CamUpdateFailed);
  LogChange(Text::CamUpdated, cam);
  res.Redirect(kCamsPage);
}

void TCameraAdmin::HandleDelCam(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  std::optional<int> id = NumberParam(req, "cam_id");
  TCamInfo cam;
  if (!id || !GetCamInfo(*id, cam)) return SendAdminError(pages_, res, Text::CamNotFound);
  if (!DeleteCamInfo(*id)) return SendAdminError(pages_, res, Text::CamDeleteFailed);
  Logger().Debug(Ru(Text::CamDeleted) + " - " + std::to_string(*id));
  res.Redirect(kCamsPage);
}

void TCameraAdmin::HandleCamsXml(const THttpRequest&, THttpResponse& res) {
  SendDocument(res, GetCamsXML());
}

void TCameraAdmin::HandleCamInfoXml(const THttpRequest& req, THttpResponse& res) {
  SendDocument(res, GetCamXML(IdParamOrZero(req, "cam_id")));
}

void TCameraAdmin::HandleCamManufacturersXml(const THttpRequest&, THttpResponse& res) {
  SendDocument(res, GetManufacturersXML());
}

void TCameraAdmin::HandleCamModelsXml(const THttpRequest& req, THttpResponse& res) {
  SendDocument(res, GetCamModelsXML(IdParamOrZero(req, "manufacturer_id")));
}

void TCameraAdmin::HandleCamModelInfoXml(const THttpRequest& req, THttpResponse& res) {
  SendDocument(res, GetCamModelXML(IdParamOrZero(req, "model_id")));
}

void TCameraAdmin::HandleModelImage(const THttpRequest& req, THttpResponse& res) {
  std::string photo;
  // No such model: nothing is set, the client gets an empty 200.
  if (!GetCamModelPhoto(IdParamOrZero(req, "model_id"), photo)) return;
  res.content_type = std::string(MimeTypeOf(".jpg"));
  SendDocument(res, std::move(photo));
}

}  // namespace lumotra
