#include "http/url_table.h"

#include "http/http_server.h"
#include "http/routes.h"

namespace lumotra {

namespace {

struct Row {
  std::string_view prefix;
  THandler handler;
};

using S = THTTPServer;

// The first row, tested before the two video prefixes.
constexpr std::string_view kRestartPrefix = "/admin/restart.cgi";
// The metrics page: administrators only, though it lies outside "/admin/"
// where monitoring systems expect it.
constexpr std::string_view kMetricsPrefix = "/metrics";

// Rows after the two video prefixes, in table order.
constexpr Row kFixedRows[] = {
    {"/ptz.cgi", &S::HandlePTZ},
    {"/log.cgi", &S::HandleLog},
    {"/admin/addcam.cgi", &S::HandleAddCam},
    {"/admin/editcam.cgi", &S::HandleEditCam},
    {kEditCamPage, &S::HandleEditCamPage},
    {kDelCamAction, &S::HandleDelCam},
    {"/admin/adduser.cgi", &S::HandleAddUser},
    {"/admin/edituser.cgi", &S::HandleEditUser},
    {kEditUserPage, &S::HandleEditUserPage},
    {kDelUserAction, &S::HandleDelUser},
    {"/admin/cammodels.xml", &S::HandleCamModelsXml},
    {"/admin/cammanufacturers.xml", &S::HandleCamManufacturersXml},
    {"/admin/cams.xml", &S::HandleCamsXml},
    {"/admin/users.xml", &S::HandleUsersXml},
    {"/admin/channels.xml", &S::HandleChannelsXml},
    {"/admin/modelimage.jpg", &S::HandleModelImage},
    {"/admin/savesettings.cgi", &S::HandleSaveSettings},
    {"/admin/userinfo.xml", &S::HandleUserInfoXml},
    {"/admin/caminfo.xml", &S::HandleCamInfoXml},
    {"/admin/channelinfo.xml", &S::HandleChannelInfoXml},
    {"/admin/cammodelinfo.xml", &S::HandleCamModelInfoXml},
    {"/admin/editchannel.cgi", &S::HandleEditChannel},
    {kEditChannelPage, &S::HandleEditChannelPage},
    {kSetChannelStateAction, &S::HandleSetChannelState},
    {kMetricsPrefix, &S::HandleMetrics},
    {"/viewinfo.xml", &S::HandleViewInfo},
    {"/admin/camstates.xml", &S::HandleCamStatesXml},
    {"/admin/checkcam.cgi", &S::HandleCheckCam},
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
  if (Matches(doc, kRestartPrefix)) return &S::HandleRestart;
  if (Matches(doc, jpeg_path)) return &S::HandleJPEG;
  if (Matches(doc, mjpeg_path)) return &S::HandleMJPEG;
  for (const Row& row : kFixedRows)
    if (Matches(doc, row.prefix)) return row.handler;
  return &S::ServeFile;
}

bool IsAdminDocument(std::string_view lower_document) {
  return lower_document.starts_with("/admin/") || lower_document.starts_with(kMetricsPrefix);
}

}  // namespace lumotra
