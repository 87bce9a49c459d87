#include "http/url_table.h"

namespace lumotra {

namespace {

struct Row {
  std::string_view prefix;
  TRoute route;
};

// Rows after the two video prefixes, in table order.
constexpr Row kFixedRows[] = {
    {"/ptz.cgi", TRoute::PTZ},
    {"/log.cgi", TRoute::Log},
    {"/admin/addcam.cgi", TRoute::AddCam},
    {"/admin/editcam.cgi", TRoute::EditCam},
    {"/admin/editcam.html", TRoute::EditCamPage},
    {"/admin/delcam.cgi", TRoute::DelCam},
    {"/admin/adduser.cgi", TRoute::AddUser},
    {"/admin/edituser.cgi", TRoute::EditUser},
    {"/admin/edituser.html", TRoute::EditUserPage},
    {"/admin/deluser.cgi", TRoute::DelUser},
    {"/admin/cammodels.xml", TRoute::CamModelsXml},
    {"/admin/cammanufacturers.xml", TRoute::CamManufacturersXml},
    {"/admin/cams.xml", TRoute::CamsXml},
    {"/admin/users.xml", TRoute::UsersXml},
    {"/admin/channels.xml", TRoute::ChannelsXml},
    {"/admin/modelimage.jpg", TRoute::ModelImage},
    {"/admin/savesettings.cgi", TRoute::SaveSettings},
    {"/admin/userinfo.xml", TRoute::UserInfoXml},
    {"/admin/caminfo.xml", TRoute::CamInfoXml},
    {"/admin/channelinfo.xml", TRoute::ChannelInfoXml},
    {"/admin/cammodelinfo.xml", TRoute::CamModelInfoXml},
    {"/admin/editchannel.cgi", TRoute::EditChannel},
    {"/admin/editchannel.html", TRoute::EditChannelPage},
    {"/admin/setchannelstate.cgi", TRoute::SetChannelState},
};

bool Matches(std::string_view doc, std::string_view prefix) {
  return !prefix.empty() && doc.starts_with(prefix);
}

}  // namespace

TRoute RouteFor(std::string_view doc, std::string_view jpeg_path, std::string_view mjpeg_path) {
  if (Matches(doc, "/admin/restart.cgi")) return TRoute::Restart;
  if (Matches(doc, jpeg_path)) return TRoute::JPEG;
  if (Matches(doc, mjpeg_path)) return TRoute::MJPEG;
  for (const Row& row : kFixedRows)
    if (Matches(doc, row.prefix)) return row.route;
  return TRoute::File;
}

bool IsAdminDocument(std::string_view lower_document) {
  return lower_document.starts_with("/admin/");
}

}  // namespace lumotra
