// The Cams columns the camera statements write, in statement order, and how a
// TCamInfo holds each: the base columns here, the command paths from the one
// command list (kCamPaths). Shared by the record operations and their tests.
// Any thread (constant data and pure functions).
#pragma once

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/cam_commands.h"
#include "data/records.h"

namespace lumotra {

struct TCamTextColumn {
  const char* column;
  std::string TCamInfo::*field;
};

// The camera's text columns besides the command paths (password included).
inline constexpr TCamTextColumn kCamBaseTexts[] = {
    {"CameraName", &TCamInfo::CameraName},
    {"CameraHost", &TCamInfo::CameraHost},
    {"CameraPath", &TCamInfo::CameraPath},
    {"CameraUserName", &TCamInfo::CameraUserName},
    {"CameraPassword", &TCamInfo::CameraPassword},
};

inline constexpr size_t kCamWrittenTextCount = std::size(kCamBaseTexts) + kStoredCamPathCount;

// Written text i of `cam`, 0 <= i < kCamWrittenTextCount: the base texts,
// then the command paths.
inline std::string& CamWrittenText(TCamInfo& cam, size_t i) {
  return i < std::size(kCamBaseTexts) ? cam.*kCamBaseTexts[i].field
                                      : cam.CommandPaths[i - std::size(kCamBaseTexts)];
}
inline std::string_view CamWrittenColumn(size_t i) {
  return i < std::size(kCamBaseTexts) ? kCamBaseTexts[i].column
                                      : kCamPaths[i - std::size(kCamBaseTexts)].column;
}

// Every column an add or update writes, in statement order.
inline std::vector<std::string_view> CamStatementColumns(bool with_password) {
  std::vector<std::string_view> c = {"CameraName", "CameraHost", "CameraPort", "CameraPTZPort",
                                     "CameraPath", "CameraUserName"};
  if (with_password) c.push_back("CameraPassword");
  c.push_back("CameraChannel");
  for (const TCamPathNames& p : kCamPaths) c.push_back(p.column);
  return c;
}

}  // namespace lumotra
