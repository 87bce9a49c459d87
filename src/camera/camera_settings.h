// Defaults of a camera that was never configured.
// Threads: any.
#pragma once

#include <string>

namespace lumotra {

// The password a new camera object starts with: $LUMOTRA_CAMERA_PASSWORD when set,
// else "mjpg". Loading a camera from the database always replaces it.
std::string DefaultCameraPassword();

}  // namespace lumotra
