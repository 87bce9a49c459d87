/*
 * Runs one SELECT per call and turns its rows into plain records. The public functions supply a
 * query and a lambda that maps one row; ReadRows, reached directly or through ReadQuery and
 * ReadNames, opens the session, runs the query and collects the results. Exceptions thrown while
 * opening or reading end there, as a false opened flag or a stored failure, and ReadCamModel
 * reduces both to nullopt. Calls share no state, since each has its own session.
 */
#include "data/table_reads.h"

#include <soci/soci.h>

#include <optional>

#include "data/session.h"

namespace lumotra {
namespace {

using Rows = soci::rowset<soci::row>;

Rows SelectAll(soci::session& sql, const std::string& query) { return (sql.prepare << query); }

// Opens a session and the query `open` prepares, then reads each row with
// `read`. A failure to open leaves `opened` false; one while reading ends the
// walk and is kept in `failure`.
template <class Row, class Open, class Read>
TRowsRead<Row> ReadRows(Open&& open, Read&& read) {
  TRowsRead<Row> out;
  // Declared before the rows so that it is destroyed after them: the rowset holds a statement that
  // belongs to this session.
  soci::session sql;
  // Optional because the rowset is built inside the first try block but must outlive it for the
  // walk below.
  std::optional<Rows> rows;
  try {
    OpenSession(sql);
    rows.emplace(open(sql));
  } catch (...) {
    // The exception is dropped and failure stays null, so a caller must test opened before taking
    // no rows for an empty table.
    return out;
  }
  out.opened = true;
  try {
    // A row is pushed only after read returns: if a column of the third row throws, the first two
    // stay and the walk ends.
    for (const soci::row& row : *rows) out.rows.push_back(read(row));
  } catch (...) {
    out.failure = std::current_exception();
  }
  return out;
}

template <class Row, class Read>
TRowsRead<Row> ReadQuery(const std::string& query, Read&& read) {
  return ReadRows<Row>([&](soci::session& sql) { return SelectAll(sql, query); },
                       std::forward<Read>(read));
}

TRowsRead<TNamedRow> ReadNames(const std::string& query, std::string_view id_column,
                               std::string_view name_column) {
  return ReadQuery<TNamedRow>(query, [&](const soci::row& row) {
    return TNamedRow{ColInt(row, id_column), ColText(row, name_column)};
  });
}

}  // namespace

TRowsRead<TNamedRow> ReadManufacturerNames() {
  return ReadNames("SELECT * FROM CamManufacturers ORDER BY ManufacturerID", "ManufacturerID",
                   "ManufacturerName");
}

TRowsRead<TNamedRow> ReadCamModelNames(int32_t manufacturer_id) {
  // soci::use binds by reference, so the value sits in this frame, which outlasts the whole
  // ReadRows call.
  int id = manufacturer_id;
  return ReadRows<TNamedRow>(
      [&](soci::session& sql) -> Rows {
        if (id == 0) return SelectAll(sql, "SELECT * FROM CamModels ORDER BY CamModelID");
        return (sql.prepare << "SELECT * FROM CamModels WHERE ManufacturerID=:ManufacturerID ORDER "
                               "BY CamModelID",
                soci::use(id, "ManufacturerID"));
      },
      [](const soci::row& row) {
        return TNamedRow{ColInt(row, "CamModelID"), ColText(row, "CamModelName")};
      });
}

TRowsRead<TNamedRow> ReadChannelNames() {
  return ReadNames("SELECT * FROM Channels ORDER BY ChannelID", "ChannelID", "ChannelName");
}

TRowsRead<TNamedRow> ReadCamNames() {
  return ReadNames("SELECT * FROM Cams ORDER BY CameraID", "CameraID", "CameraName");
}

TRowsRead<TNamedRow> ReadUserNames() {
  return ReadNames("SELECT * FROM Users ORDER BY UserID", "UserID", "UserName");
}

TRowsRead<TUserInfo> ReadUsers() {
  return ReadQuery<TUserInfo>("SELECT * FROM Users ORDER BY UserID", [](const soci::row& row) {
    // The values follow the member order of TUserInfo; reordering that struct would silently
    // exchange UserID and UserLevel.
    return TUserInfo{ColInt(row, "UserID"), ColText(row, "UserName"), std::string(kUnchangedSecret),
                     ColInt(row, "UserLevel")};
  });
}

TRowsRead<TCamListRow> ReadCamList() {
  return ReadQuery<TCamListRow>("SELECT * FROM Cams ORDER BY CameraID", [](const soci::row& row) {
    TCamListRow cam;
    cam.CameraID = ColInt(row, "CameraID");
    cam.CameraChannel = ColInt(row, "CameraChannel");
    cam.CameraName = ColText(row, "CameraName");
    cam.CameraHost = ColText(row, "CameraHost");
    cam.CameraPort = ColInt(row, "CameraPort");
    return cam;
  });
}

TRowsRead<TChannelInfo> ReadChannels() {
  return ReadQuery<TChannelInfo>(
      "SELECT * FROM Channels ORDER BY ChannelID", [](const soci::row& row) {
        return TChannelInfo{ColInt(row, "ChannelID"), ColText(row, "ChannelName"),
                            ColInt(row, "ChannelMaxFPS"), ColBool(row, "ChannelState")};
      });
}

std::optional<TCamModelRow> ReadCamModel(int32_t model_id) {
  // The id is an int32_t, so its text is only digits with perhaps a minus sign and can join the
  // SQL without binding.
  TRowsRead<TCamModelRow> read = ReadQuery<TCamModelRow>(
      "SELECT * FROM CamModels WHERE CamModelID=" + std::to_string(model_id),
      [](const soci::row& row) {
        TCamModelRow m;
        m.CamModelID = ColInt(row, "CamModelID");
        m.CamModelName = ColText(row, "CamModelName");
        m.DefaultPort = ColInt(row, "DefaultPort");
        m.Path = ColText(row, "Path");
        m.DefaultUserName = ColText(row, "DefaultUserName");
        m.DefaultPassword = ColText(row, "DefaultPassword");
        for (const TCamPathNames& p : kCamPaths)
          m.Commands[Index(p.path)] = ColText(row, p.model_column);
        return m;
      });
  // A failed open, an unreadable row and an unknown id all leave this empty.
  if (read.rows.empty()) return std::nullopt;
  return std::move(read.rows.back());
}

}  // namespace lumotra
