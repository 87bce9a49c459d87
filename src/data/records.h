// Plain value records that carry rows between the database and the rest of
// the program. Texts are Windows-1251, like all text inside the program.
// Threads: values; any thread, no sharing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/cam_commands.h"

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
  // The command paths, indexed by TCamPath (stored ones only): the columns
  // named in kCamPaths.
  std::array<std::string, kStoredCamPathCount> CommandPaths;
  int32_t CameraChannel = 0;

  std::string& CommandPath(TCamPath p) { return CommandPaths[Index(p)]; }
  const std::string& CommandPath(TCamPath p) const { return CommandPaths[Index(p)]; }

  bool operator==(const TCamInfo&) const = default;
};

// The command set of one camera model.
struct TCamModelInfo {
  std::string Path;
  // The model's defaults for a camera's command paths, indexed by TCamPath
  // (the model columns named in kCamPaths).
  std::array<std::string, kStoredCamPathCount> Commands;
  // The model's other commands, which cameras do not use.
  std::string MoveCenterCommand;
  std::string EnableOut1Command;
  std::string DisableOut1Command;
  std::string FocusNearCommand;
  std::string FocusFarCommand;
  std::string AutoFocusCommand;
  std::string IrisMoreCommand;
  std::string IrisLessCommand;
  std::string AutoIrisCommand;

  const std::string& Command(TCamPath p) const { return Commands[Index(p)]; }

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
