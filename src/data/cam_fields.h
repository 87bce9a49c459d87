// Which Cams column carries which TCamInfo text field, shared by the record
// operations and the camera list read. Any thread (constant data).
#pragma once

#include <iterator>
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

// The camera's other text columns (password included); with the command
// paths, every text column the camera statements write.
inline constexpr TCamTextColumn kCamBaseTexts[] = {
    {"CameraName", &TCamInfo::CameraName},
    {"CameraHost", &TCamInfo::CameraHost},
    {"CameraPath", &TCamInfo::CameraPath},
    {"CameraUserName", &TCamInfo::CameraUserName},
    {"CameraPassword", &TCamInfo::CameraPassword},
};

inline constexpr size_t kCamWrittenTextCount = std::size(kCamBaseTexts) + std::size(kCamPathColumns);

// Written text column i, 0 <= i < kCamWrittenTextCount.
constexpr const TCamTextColumn& CamWrittenText(size_t i) {
  return i < std::size(kCamBaseTexts) ? kCamBaseTexts[i] : kCamPathColumns[i - std::size(kCamBaseTexts)];
}

}  // namespace lumotra
