// The camera command vocabulary every layer shares: the PTZ command codes, and
// the camera's command paths with every name each path goes by (stored column,
// model column, edit-form parameter and placeholder, XML element). This is the
// one list: records, statements, documents, edit pages, the camera's command
// lookup and the PTZ endpoint all read it.
// Threads: constants and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumotra {

// PTZ command codes carried from a request to a camera.
enum TPTZCode : uint8_t {
  kPTZLeft = 0,
  kPTZLeftStop = 1,
  kPTZRight = 2,
  kPTZRightStop = 3,
  kPTZUp = 4,
  kPTZUpStop = 5,
  kPTZDown = 6,
  kPTZDownStop = 7,
  kPTZZoomTele = 8,
  kPTZZoomTeleStop = 9,
  kPTZZoomWide = 10,
  kPTZZoomWideStop = 11,
  kPTZHome = 12,
  kPTZMoveTo = 13,      // Arg1 = x, Arg2 = y
  kPTZGotoPreset = 14,  // Arg1 = preset number
  // 15..255 carry no path: the URL ends after the port.
};

// A camera's command paths, as records and cameras index them. The stored
// ones come first, in the order of kCamPaths; kHome has no column and is last.
enum class TCamPath : uint8_t {
  kMoveLeft, kMoveLeftStop, kMoveRight, kMoveRightStop,
  kMoveUp, kMoveUpStop, kMoveDown, kMoveDownStop,
  kMoveTo,
  kZoomTele, kZoomTeleStop, kZoomWide, kZoomWideStop,
  kGotoPreset1, kGotoPreset2, kGotoPreset3, kGotoPreset4,
  kGotoPreset5, kGotoPreset6, kGotoPreset7, kGotoPreset8,
  kHome,
};
inline constexpr size_t kStoredCamPathCount = 21;
inline constexpr size_t kCamPathCount = kStoredCamPathCount + 1;

constexpr size_t Index(TCamPath p) { return static_cast<size_t>(p); }

struct TCamPathNames {
  TCamPath path;
  uint8_t code;    // the PTZ command that sends it
  uint8_t preset;  // with kPTZGotoPreset: the preset number; else 0
  std::string_view column;        // Cams column
  std::string_view model_column;  // CamModels column holding the model's default
  std::string_view param;         // edit-form parameter; the placeholder is "{" param "}"
  std::string_view element;       // element of the camera and camera-model documents
};

// Every stored command path, in TCamPath order (documents list them so).
inline constexpr std::array<TCamPathNames, kStoredCamPathCount> kCamPaths = {{
    {TCamPath::kMoveLeft, kPTZLeft, 0, "CameraMoveLeftPath", "MoveLeftCommand", "cam_moveleft", "moveleftpath"},
    {TCamPath::kMoveLeftStop, kPTZLeftStop, 0, "CameraMoveLeftStopPath", "MoveLeftStopCommand", "cam_moveleftstop",
     "moveleftstoppath"},
    {TCamPath::kMoveRight, kPTZRight, 0, "CameraMoveRightPath", "MoveRightCommand", "cam_moveright", "moverightpath"},
    {TCamPath::kMoveRightStop, kPTZRightStop, 0, "CameraMoveRightStopPath", "MoveRightStopCommand",
     "cam_moverightstop", "moverightstoppath"},
    {TCamPath::kMoveUp, kPTZUp, 0, "CameraMoveUpPath", "MoveUpCommand", "cam_moveup", "moveuppath"},
    {TCamPath::kMoveUpStop, kPTZUpStop, 0, "CameraMoveUpStopPath", "MoveUpStopCommand", "cam_moveupstop",
     "moveupstoppath"},
    {TCamPath::kMoveDown, kPTZDown, 0, "CameraMoveDownPath", "MoveDownCommand", "cam_movedown", "movedownpath"},
    {TCamPath::kMoveDownStop, kPTZDownStop, 0, "CameraMoveDownStopPath", "MoveDownStopCommand", "cam_movedownstop",
     "movedownstoppath"},
    {TCamPath::kMoveTo, kPTZMoveTo, 0, "CameraMoveToPath", "MoveXYCommand", "cam_moveto", "movetopath"},
    {TCamPath::kZoomTele, kPTZZoomTele, 0, "CameraZoomTelePath", "ZoomInCommand", "cam_zoomtele", "zoomtelepath"},
    {TCamPath::kZoomTeleStop, kPTZZoomTeleStop, 0, "CameraZoomTeleStopPath", "ZoomInStopCommand",
     "cam_zoomtelestop", "zoomtelestoppath"},
    {TCamPath::kZoomWide, kPTZZoomWide, 0, "CameraZoomWidePath", "ZoomOutCommand", "cam_zoomwide", "zoomwidepath"},
    {TCamPath::kZoomWideStop, kPTZZoomWideStop, 0, "CameraZoomWideStopPath", "ZoomOutStopCommand",
     "cam_zoomwidestop", "zoomwidestoppath"},
    {TCamPath::kGotoPreset1, kPTZGotoPreset, 1, "CameraGotoPreset1Path", "Preset1Command", "cam_gotopreset1",
     "gotopresetpath1"},
    {TCamPath::kGotoPreset2, kPTZGotoPreset, 2, "CameraGotoPreset2Path", "Preset2Command", "cam_gotopreset2",
     "gotopresetpath2"},
    {TCamPath::kGotoPreset3, kPTZGotoPreset, 3, "CameraGotoPreset3Path", "Preset3Command", "cam_gotopreset3",
     "gotopresetpath3"},
    {TCamPath::kGotoPreset4, kPTZGotoPreset, 4, "CameraGotoPreset4Path", "Preset4Command", "cam_gotopreset4",
     "gotopresetpath4"},
    {TCamPath::kGotoPreset5, kPTZGotoPreset, 5, "CameraGotoPreset5Path", "Preset5Command", "cam_gotopreset5",
     "gotopresetpath5"},
    {TCamPath::kGotoPreset6, kPTZGotoPreset, 6, "CameraGotoPreset6Path", "Preset6Command", "cam_gotopreset6",
     "gotopresetpath6"},
    {TCamPath::kGotoPreset7, kPTZGotoPreset, 7, "CameraGotoPreset7Path", "Preset7Command", "cam_gotopreset7",
     "gotopresetpath7"},
    {TCamPath::kGotoPreset8, kPTZGotoPreset, 8, "CameraGotoPreset8Path", "Preset8Command", "cam_gotopreset8",
     "gotopresetpath8"},
}};

// The path a PTZ command is sent to: home for kPTZHome; for kPTZGotoPreset
// the preset `arg1` names (2..8), preset 1 for any other value; nothing for
// codes beyond the table.
constexpr std::optional<TCamPath> PathForCommand(uint8_t code, int arg1) {
  if (code == kPTZHome) return TCamPath::kHome;
  const int preset = code == kPTZGotoPreset ? ((arg1 >= 2 && arg1 <= 8) ? arg1 : 1) : 0;
  for (const TCamPathNames& p : kCamPaths)
    if (p.code == code && p.preset == preset) return p.path;
  return std::nullopt;
}

// The table is indexed by TCamPath.
static_assert([] {
  for (size_t i = 0; i < kCamPaths.size(); ++i)
    if (Index(kCamPaths[i].path) != i) return false;
  return true;
}());

}  // namespace lumotra
