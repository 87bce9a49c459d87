// Which Cams column carries which TCamInfo text field, shared by the record
// operations and the camera list read. Any thread (constant data).
#pragma once

#include <string>

#include "data/records.h"

namespace lumotra {

struct TCamTextColumn {
  const char* column;
  std::string TCamInfo::*field;
};

// The command paths, in the order the record holds them.
inline constexpr TCamTextColumn kCamPathColumns[] = {
    {"CameraMoveUpPath", &TCamInfo::CameraMoveUpPath},
    {"CameraMoveUpStopPath", &TCamInfo::CameraMoveUpStopPath},
    {"CameraMoveDownPath", &TCamInfo::CameraMoveDownPath},
    {"CameraMoveDownStopPath", &TCamInfo::CameraMoveDownStopPath},
    {"CameraMoveLeftPath", &TCamInfo::CameraMoveLeftPath},
    {"CameraMoveLeftStopPath", &TCamInfo::CameraMoveLeftStopPath},
    {"CameraMoveRightPath", &TCamInfo::CameraMoveRightPath},
    {"CameraMoveRightStopPath", &TCamInfo::CameraMoveRightStopPath},
    {"CameraMoveToPath", &TCamInfo::CameraMoveToPath},
    {"CameraGotoPreset1Path", &TCamInfo::CameraGotoPreset1Path},
    {"CameraGotoPreset2Path", &TCamInfo::CameraGotoPreset2Path},
    {"CameraGotoPreset3Path", &TCamInfo::CameraGotoPreset3Path},
    {"CameraGotoPreset4Path", &TCamInfo::CameraGotoPreset4Path},
    {"CameraGotoPreset5Path", &TCamInfo::CameraGotoPreset5Path},
    {"CameraGotoPreset6Path", &TCamInfo::CameraGotoPreset6Path},
    {"CameraGotoPreset7Path", &TCamInfo::CameraGotoPreset7Path},
    {"CameraGotoPreset8Path", &TCamInfo::CameraGotoPreset8Path},
    {"CameraZoomTelePath", &TCamInfo::CameraZoomTelePath},
    {"CameraZoomTeleStopPath", &TCamInfo::CameraZoomTeleStopPath},
    {"CameraZoomWidePath", &TCamInfo::CameraZoomWidePath},
    {"CameraZoomWideStopPath", &TCamInfo::CameraZoomWideStopPath},
};

// Every text column written by the camera statements (password included).
inline constexpr TCamTextColumn kCamWrittenTexts[] = {
    {"CameraName", &TCamInfo::CameraName},
    {"CameraHost", &TCamInfo::CameraHost},
    {"CameraPath", &TCamInfo::CameraPath},
    {"CameraUserName", &TCamInfo::CameraUserName},
    {"CameraPassword", &TCamInfo::CameraPassword},
    {"CameraMoveLeftPath", &TCamInfo::CameraMoveLeftPath},
    {"CameraMoveLeftStopPath", &TCamInfo::CameraMoveLeftStopPath},
    {"CameraMoveRightPath", &TCamInfo::CameraMoveRightPath},
    {"CameraMoveRightStopPath", &TCamInfo::CameraMoveRightStopPath},
    {"CameraMoveUpPath", &TCamInfo::CameraMoveUpPath},
    {"CameraMoveUpStopPath", &TCamInfo::CameraMoveUpStopPath},
    {"CameraMoveDownPath", &TCamInfo::CameraMoveDownPath},
    {"CameraMoveDownStopPath", &TCamInfo::CameraMoveDownStopPath},
    {"CameraMoveToPath", &TCamInfo::CameraMoveToPath},
    {"CameraZoomTelePath", &TCamInfo::CameraZoomTelePath},
    {"CameraZoomTeleStopPath", &TCamInfo::CameraZoomTeleStopPath},
    {"CameraZoomWidePath", &TCamInfo::CameraZoomWidePath},
    {"CameraZoomWideStopPath", &TCamInfo::CameraZoomWideStopPath},
    {"CameraGotoPreset1Path", &TCamInfo::CameraGotoPreset1Path},
    {"CameraGotoPreset2Path", &TCamInfo::CameraGotoPreset2Path},
    {"CameraGotoPreset3Path", &TCamInfo::CameraGotoPreset3Path},
    {"CameraGotoPreset4Path", &TCamInfo::CameraGotoPreset4Path},
    {"CameraGotoPreset5Path", &TCamInfo::CameraGotoPreset5Path},
    {"CameraGotoPreset6Path", &TCamInfo::CameraGotoPreset6Path},
    {"CameraGotoPreset7Path", &TCamInfo::CameraGotoPreset7Path},
    {"CameraGotoPreset8Path", &TCamInfo::CameraGotoPreset8Path},
};

}  // namespace lumotra
