/*
 * Reads the environment on each call; a variable set but empty wins.
 */
#include "camera/camera_settings.h"

#include <cstdlib>

namespace lumotra {

std::string DefaultCameraPassword() {
  const char* value = std::getenv("LUMOTRA_CAMERA_PASSWORD");
  return value ? value : "mjpg";
}

}  // namespace lumotra
