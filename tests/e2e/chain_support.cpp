/*
 * Prepares a relay home whose camera can be another relay's MJPEG stream: RelayStream describes
 * such a stream as a camera source, and PrepareRelay stores a source in the home's database with
 * the settings and users. The first step that fails throws, and nothing here undoes the earlier
 * ones.
 */
#include "chain_support.h"

#include <stdlib.h>

#include <cstdio>
#include <stdexcept>

#include "data/database_setup.h"
#include "data/record_ops.h"

namespace lumotra::e2e {

CameraSource RelayStream(int port, int channel, double fps, const std::string& user,
                         const std::string& password) {
  char path[96];
  // %g drops trailing zeros: channel 1 at 25.0 fps gives /mjpeg?channel=1&fps=25.
  snprintf(path, sizeof path, "/mjpeg?channel=%d&fps=%g", channel, fps);
  return CameraSource{"127.0.0.1", port, path, user, password};
}

void PrepareRelay(const std::string& home, int port, const CameraSource& source,
                  const std::vector<TUserInfo>& users) {
  setenv("LUMOTRA_HOME", home.c_str(), 1);
  if (!EnsureDatabase(nullptr)) throw std::runtime_error("could not create the database in " + home);
  if (!SaveSettings(TProgramSettings{port, "/mjpeg", "/jpeg"}))
    throw std::runtime_error("could not save the settings in " + home);
  std::vector<TCamInfo> cams;
  if (!GetCamInfoList(cams) || cams.size() != 1) throw std::runtime_error("no seeded camera in " + home);
  // Copies the seeded record so that fields not assigned below keep their values.
  TCamInfo cam = cams[0];
  cam.CameraHost = source.host;
  cam.CameraPort = source.port;
  cam.CameraPTZPort = source.port;
  cam.CameraPath = source.path;
  cam.CameraUserName = source.user;
  cam.CameraPassword = source.password;
  if (!UpdateCamInfo(1, cam)) throw std::runtime_error("could not point the camera in " + home);
  for (const TUserInfo& user : users)
    if (!AddUserInfo(user)) throw std::runtime_error("could not add user " + user.UserName + " in " + home);
}

}  // namespace lumotra::e2e
