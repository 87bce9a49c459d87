// Plain value records that carry rows between the database and the rest of
// the program. Texts are Windows-1251, like all text inside the program.
// Threads: values; any thread, no sharing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumotra {

// Stands in for a stored secret (a user's password hash, a camera's password)
// wherever a record or document goes to a page: an edit form sends it back
// unchanged, and the update then keeps the stored value.
inline constexpr std::string_view kUnchangedSecret = "*unchanged*";

// One camera without its id (the id travels beside it).
struct TCamInfo {
  std::string CameraName;
  std::string CameraHost;
  int32_t CameraPort = 0;
  int32_t CameraPTZPort = 0;
  std::string CameraUserName;
  std::string CameraPassword;
  std::string CameraPath;
  std::string CameraMoveUpPath;
  std::string CameraMoveUpStopPath;
  std::string CameraMoveDownPath;
  std::string CameraMoveDownStopPath;
  std::string CameraMoveLeftPath;
  std::string CameraMoveLeftStopPath;
  std::string CameraMoveRightPath;
  std::string CameraMoveRightStopPath;
  std::string CameraMoveToPath;
  std::string CameraGotoPreset1Path;
  std::string CameraGotoPreset2Path;
  std::string CameraGotoPreset3Path;
  std::string CameraGotoPreset4Path;
  std::string CameraGotoPreset5Path;
  std::string CameraGotoPreset6Path;
  std::string CameraGotoPreset7Path;
  std::string CameraGotoPreset8Path;
  std::string CameraZoomTelePath;
  std::string CameraZoomTeleStopPath;
  std::string CameraZoomWidePath;
  std::string CameraZoomWideStopPath;
  int32_t CameraChannel = 0;

  bool operator==(const TCamInfo&) const = default;
};

// The command set of one camera model.
struct TCamModelInfo {
  std::string Path;
  std::string MoveUpCommand;
  std::string MoveUpStopCommand;
  std::string MoveDownCommand;
  std::string MoveDownStopCommand;
  std::string MoveLeftCommand;
  std::string MoveLeftStopCommand;
  std::string MoveRightCommand;
  std::string MoveRightStopCommand;
  std::string MoveCenterCommand;
  std::string MoveXYCommand;
  std::string Preset1Command;
  std::string Preset2Command;
  std::string Preset3Command;
  std::string Preset4Command;
  std::string Preset5Command;
  std::string Preset6Command;
  std::string Preset7Command;
  std::string Preset8Command;
  std::string ZoomInCommand;
  std::string ZoomInStopCommand;
  std::string ZoomOutCommand;
  std::string ZoomOutStopCommand;
  std::string EnableOut1Command;
  std::string DisableOut1Command;
  std::string FocusNearCommand;
  std::string FocusFarCommand;
  std::string AutoFocusCommand;
  std::string IrisMoreCommand;
  std::string IrisLessCommand;
  std::string AutoIrisCommand;

  bool operator==(const TCamModelInfo&) const = default;
};

struct TChannelInfo {
  int32_t ChannelID = 0;
  std::string ChannelName;
  int32_t ChannelMaxFPS = 0;
  bool ChannelState = false;

  bool operator==(const TChannelInfo&) const = default;
};

// One Users row. UserPassword going in (AddUserInfo, UpdateUserInfo) is the
// password as entered, or kUnchangedSecret to keep the stored one; coming
// out (GetUserInfo) it is kUnchangedSecret: the stored hash never leaves
// the data layer.
struct TUserInfo {
  int32_t UserID = 0;
  std::string UserName;
  std::string UserPassword;
  int32_t UserLevel = 0;

  bool operator==(const TUserInfo&) const = default;
};

struct TProgramSettings {
  int32_t ServerPort = 0;
  std::string MJPEGPath;
  std::string JPEGPath;

  bool operator==(const TProgramSettings&) const = default;
};

}  // namespace lumotra
