#include "http/url_table.h"

#include "http/admin_cams.h"
#include "http/admin_channels.h"
#include "http/admin_users.h"
#include "http/control_endpoints.h"
#include "http/metrics_endpoint.h"
#include "http/routes.h"
#include "http/static_files.h"
#include "http/video_endpoints.h"
#include "http/viewer_documents.h"

namespace lumotra {

namespace {

struct Row {
  std::string_view prefix;
  THandler handler;
};

// The first row, tested before the two video prefixes.
constexpr std::string_view kRestartPrefix = "/admin/restart.cgi";
// The metrics page: administrators only, though it lies outside "/admin/"
// where monitoring systems expect it.
constexpr std::string_view kMetricsPrefix = "/metrics";

// Rows after the two video prefixes, in table order.
constexpr Row kFixedRows[] = {
    {"/ptz.cgi", &TControlHandlers::HandlePTZ},
    {"/log.cgi", &TControlHandlers::HandleLog},
    {"/admin/addcam.cgi", &TCameraAdmin::HandleAddCam},
    {"/admin/editcam.cgi", &TCameraAdmin::HandleEditCam},
    {kEditCamPage, &TCameraAdmin::HandleEditCamPage},
    {kDelCamAction, &TCameraAdmin::HandleDelCam},
    {"/admin/adduser.cgi", &TUserAdmin::HandleAddUser},
    {"/admin/edituser.cgi", &TUserAdmin::HandleEditUser},
    {kEditUserPage, &TUserAdmin::HandleEditUserPage},
    {kDelUserAction, &TUserAdmin::HandleDelUser},
    {"/admin/cammodels.xml", &TCameraAdmin::HandleCamModelsXml},
    {"/admin/cammanufacturers.xml", &TCameraAdmin::HandleCamManufacturersXml},
    {"/admin/cams.xml", &TCameraAdmin::HandleCamsXml},
    {"/admin/users.xml", &TUserAdmin::HandleUsersXml},
    {"/admin/channels.xml", &TChannelAdmin::HandleChannelsXml},
    {"/admin/modelimage.jpg", &TCameraAdmin::HandleModelImage},
    {"/admin/savesettings.cgi", &TChannelAdmin::HandleSaveSettings},
    {"/admin/userinfo.xml", &TUserAdmin::HandleUserInfoXml},
    {"/admin/caminfo.xml", &TCameraAdmin::HandleCamInfoXml},
    {"/admin/channelinfo.xml", &TChannelAdmin::HandleChannelInfoXml},
    {"/admin/cammodelinfo.xml", &TCameraAdmin::HandleCamModelInfoXml},
    {"/admin/editchannel.cgi", &TChannelAdmin::HandleEditChannel},
    {kEditChannelPage, &TChannelAdmin::HandleEditChannelPage},
    {kSetChannelStateAction, &TChannelAdmin::HandleSetChannelState},
    {kMetricsPrefix, &TMetricsHandler::HandleMetrics},
    {"/viewinfo.xml", &TViewerDocuments::HandleViewInfo},
    {"/admin/camstates.xml", &TViewerDocuments::HandleCamStatesXml},
    {"/admin/checkcam.cgi", &TCameraAdmin::HandleCheckCam},
};

bool Matches(std::string_view doc, std::string_view prefix) {
  return !prefix.empty() && doc.starts_with(prefix);
}

}  // namespace

std::vector<std::string_view> FixedRoutePrefixes() {
  std::vector<std::string_view> prefixes{kRestartPrefix};
  for (const Row& row : kFixedRows) prefixes.push_back(row.prefix);
  return prefixes;
}

THandler RouteFor(std::string_view doc, std::string_view jpeg_path, std::string_view mjpeg_path) {
  if (Matches(doc, kRestartPrefix)) return &TControlHandlers::HandleRestart;
  if (Matches(doc, jpeg_path)) return &TVideoHandlers::HandleJPEG;
  if (Matches(doc, mjpeg_path)) return &TVideoHandlers::HandleMJPEG;
  for (const Row& row : kFixedRows)
    if (Matches(doc, row.prefix)) return row.handler;
  return &TStaticFiles::ServeFile;
}

bool IsAdminDocument(std::string_view lower_document) {
  return lower_document.starts_with("/admin/") || lower_document.starts_with(kMetricsPrefix);
}

}  // namespace lumotra
