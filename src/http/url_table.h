// Which handler serves a document: the URL table, tested in order by prefix on
// the lower-cased document. Pure; any thread.
#pragma once

#include <string_view>

namespace lumotra {

enum class TRoute {
  Restart,
  JPEG,
  MJPEG,
  PTZ,
  Log,
  AddCam,
  EditCam,
  EditCamPage,
  DelCam,
  AddUser,
  EditUser,
  EditUserPage,
  DelUser,
  CamModelsXml,
  CamManufacturersXml,
  CamsXml,
  UsersXml,
  ChannelsXml,
  ModelImage,
  SaveSettings,
  UserInfoXml,
  CamInfoXml,
  ChannelInfoXml,
  CamModelInfoXml,
  EditChannel,
  EditChannelPage,
  SetChannelState,
  File,  // no row matched: static files and templates
};

// `lower_document` is the lower-cased document; the two video prefixes are
// compared as stored (one holding a capital letter never matches), and an
// empty prefix matches nothing.
TRoute RouteFor(std::string_view lower_document, std::string_view jpeg_path,
                std::string_view mjpeg_path);

// Documents under "/admin/" need an administrator.
bool IsAdminDocument(std::string_view lower_document);

}  // namespace lumotra
