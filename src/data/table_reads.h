// Reads of whole tables for the documents and pages that list them: plain
// rows, and how the read went, so that each caller decides what a failed read
// shows; and the one camera model its document shows. Each call runs one query on its own
// connection. Threads: any, concurrently.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/cam_commands.h"
#include "data/records.h"

namespace lumotra {

// The rows one query gave, in key order. Only complete rows are kept: a row
// whose columns could not all be read ends the walk.
template <class Row>
struct TRowsRead {
  std::vector<Row> rows;
  // The connection opened and the query ran (its first row was fetched).
  bool opened = false;
  // What ended the walk over the rows early; null when it reached the end.
  std::exception_ptr failure;
};

// A row's key and its name (Windows-1251).
struct TNamedRow {
  int32_t id = 0;
  std::string name;

  bool operator==(const TNamedRow&) const = default;
};

// A camera as the camera list shows it.
struct TCamListRow {
  int32_t CameraID = 0;
  std::string CameraName;
  std::string CameraHost;
  int32_t CameraPort = 0;
  int32_t CameraChannel = 0;

  bool operator==(const TCamListRow&) const = default;
};

// A camera model with the defaults a new camera of it takes.
struct TCamModelRow {
  int32_t CamModelID = 0;
  std::string CamModelName;
  int32_t DefaultPort = 0;
  std::string Path;
  std::string DefaultUserName;
  std::string DefaultPassword;
  // Indexed by TCamPath (the model columns named in kCamPaths).
  std::array<std::string, kStoredCamPathCount> Commands;

  bool operator==(const TCamModelRow&) const = default;
};

// Key and name of every row.
TRowsRead<TNamedRow> ReadManufacturerNames();
TRowsRead<TNamedRow> ReadCamModelNames(int32_t manufacturer_id);  // 0: every model
TRowsRead<TNamedRow> ReadChannelNames();
TRowsRead<TNamedRow> ReadCamNames();
TRowsRead<TNamedRow> ReadUserNames();

// Whole rows. Users come with kUnchangedSecret for a password (the column is
// not read).
TRowsRead<TUserInfo> ReadUsers();
TRowsRead<TCamListRow> ReadCamList();
TRowsRead<TChannelInfo> ReadChannels();

// The model with this key; nullopt when there is none or it cannot be read.
std::optional<TCamModelRow> ReadCamModel(int32_t model_id);

}  // namespace lumotra
