/*
 * Reads and writes the camera, model, user, settings and channel records, one statement per
 * session. Writers convert text with DbText, bind it by column name and go through RunCommand;
 * readers hand a row callback to RunQuery, which fills the caller's record. Both helpers turn
 * exceptions into false, so callers of this layer see a bool, or 0 from FindUserID, and no reason.
 * Stored passwords are replaced by kUnchangedSecret in the single-record reads, and an update that
 * brings this value back leaves the password column as it is.
 */
#include "data/record_ops.h"

#include <soci/soci.h>

#include <array>
#include <type_traits>
#include <string>

#include "data/cam_fields.h"
#include "data/password_hash.h"
#include "data/session.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

// Runs one changing statement on its own session; true when it executed.
template <class Bind>
bool RunCommand(const std::string& text, Bind&& bind) {
  try {
    soci::session sql;
    OpenSession(sql);
    // The order matters: exchange collects the bound variables, prepare parses the text, and
    // define_and_bind joins the two before the run. Variables are bound by reference, so the
    // caller's locals must stay alive and unmoved until RunCommand returns.
    soci::statement st(sql);
    st.alloc();
    bind(st);
    st.prepare(text);
    st.define_and_bind();
    // Success means that the statement ran, not that it changed a row: an UPDATE or DELETE for an
    // unknown id also returns true.
    st.execute(true);
    return true;
  } catch (...) {
    return false;
  }
}

// For statements without parameters, such as the deletes by id.
bool RunCommand(const std::string& text) {
  return RunCommand(text, [](soci::statement&) {});
}

// Runs one query on its own session and calls on_row for every row (with the
// session's engine when it asks for it); false when anything fails (rows
// handled before the failure keep their effect).
template <class OnRow>
bool RunQuery(const std::string& text, OnRow&& on_row) {
  try {
    soci::session sql;
    OpenSession(sql);
    // Taken from the open session, so it names the engine that really answers the query.
    const Engine engine = EngineOf(sql);
    soci::rowset<soci::row> rows = (sql.prepare << text);
    for (const soci::row& row : rows) {
      // Decided at compile time from the callback's parameters: GetCamModelPhoto takes the engine
      // for its binary column, the other callbacks take the row alone.
      if constexpr (std::is_invocable_v<OnRow, const soci::row&, Engine>)
        on_row(row, engine);
      else
        on_row(row);
    }
    return true;
  } catch (...) {
    return false;
  }
}

// UTF-8 copies of the camera's written text columns, kept alive while bound.
struct CamBinding {
  // The statement refers to these strings rather than copying them, so the CamBinding must outlive
  // the RunCommand call. The callers keep it as a local beside that call.
  std::array<std::string, kCamWrittenTextCount> texts;
  int port, ptz_port, channel;

  explicit CamBinding(TCamInfo cam)
      : port(cam.CameraPort), ptz_port(cam.CameraPTZPort), channel(cam.CameraChannel) {
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = DbText(CamWrittenText(cam, i));
  }
  void Bind(soci::statement& st, bool with_password) {
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string column(CamWrittenColumn(i));
      // This must leave out the same column as UpdateCamSql does for the same flag. Otherwise the
      // statement would have a placeholder without a value, or a value without a placeholder.
      if (!with_password && column == "CameraPassword") continue;
      st.exchange(soci::use(texts[i], column));
    }
    st.exchange(soci::use(port, "CameraPort"));
    st.exchange(soci::use(ptz_port, "CameraPTZPort"));
    st.exchange(soci::use(channel, "CameraChannel"));
  }
};

// Copies the password as stored. GetCamInfo masks it afterwards, while GetCamInfoList passes it
// on.
void ReadCam(const soci::row& row, TCamInfo& cam) {
  cam.CameraName = ColText(row, "CameraName");
  cam.CameraHost = ColText(row, "CameraHost");
  cam.CameraPort = ColInt(row, "CameraPort");
  cam.CameraPTZPort = ColInt(row, "CameraPtzPort");
  cam.CameraUserName = ColText(row, "CameraUserName");
  cam.CameraPassword = ColText(row, "CameraPassword");
  cam.CameraPath = ColText(row, "CameraPath");
  for (const TCamPathNames& p : kCamPaths) cam.CommandPath(p.path) = ColText(row, p.column);
  cam.CameraChannel = ColInt(row, "CameraChannel");
}

void ReadChannel(const soci::row& row, TChannelInfo& info) {
  info.ChannelID = ColInt(row, "ChannelID");
  info.ChannelName = ColText(row, "ChannelName");
  info.ChannelMaxFPS = ColInt(row, "ChannelMaxFPS");
  info.ChannelState = ColBool(row, "ChannelState");
}

// Each placeholder is its column's name with a colon, which is how CamBinding finds its place:
// columns A and B give "(A, B)VALUES (:A, :B)". The column list must hold exactly what Bind
// supplies, the three integer columns included.
std::string AddCamSql() {
  std::string names, values;
  for (std::string_view c : CamStatementColumns(true)) {
    names += (names.empty() ? "" : ", ") + std::string(c);
    values += (values.empty() ? ":" : ", :") + std::string(c);
  }
  return "INSERT INTO Cams(" + names + ")VALUES (" + values + ")";
}

// The update, with or without the password column (kept when the form sent
// kUnchangedSecret back).
std::string UpdateCamSql(bool with_password) {
  // Columns A and B give "A=:A, B=:B". CameraID is not part of the list; UpdateCamInfo binds it
  // separately for the WHERE clause.
  std::string sets;
  for (std::string_view c : CamStatementColumns(with_password))
    sets += (sets.empty() ? "" : ", ") + std::string(c) + "=:" + std::string(c);
  return "UPDATE Cams SET " + sets + " WHERE CameraID=:CameraID";
}

}  // namespace

// ---- Cameras

bool AddCamInfo(const TCamInfo& cam) {
  // A new row has no earlier password to keep, so the password column is always written, with the
  // value given.
  CamBinding b(cam);
  return RunCommand(AddCamSql(), [&](soci::statement& st) { b.Bind(st, true); });
}

// False both for an unknown id and for a failed read. With no matching row the caller's record is
// left untouched; after a failure midway it may be partly filled.
bool GetCamInfo(int32_t id, TCamInfo& cam) {
  bool found = false;
  RunQuery("SELECT * FROM Cams WHERE CameraID=" + std::to_string(id), [&](const soci::row& row) {
    ReadCam(row, cam);
    // An empty password stays empty, so the caller can still tell that none is stored.
    if (!cam.CameraPassword.empty()) cam.CameraPassword = std::string(kUnchangedSecret);
    found = true;
  });
  return found;
}

bool DeleteCamInfo(int32_t id) {
  return RunCommand("DELETE FROM Cams WHERE CameraID=" + std::to_string(id));
}

bool UpdateCamInfo(int32_t id, const TCamInfo& cam) {
  // One flag steers both the statement text and the binding, which keeps the two in step.
  bool with_password = cam.CameraPassword != kUnchangedSecret;
  CamBinding b(cam);
  int cam_id = id;
  return RunCommand(UpdateCamSql(with_password), [&](soci::statement& st) {
    b.Bind(st, with_password);
    st.exchange(soci::use(cam_id, "CameraID"));
  });
}

// Appends to out without clearing it. On false, the rows read before the failure are still in
// there, so callers should drop the list.
bool GetCamInfoList(std::vector<TCamInfo>& out, std::vector<int32_t>* ids) {
  return RunQuery("SELECT * FROM Cams ORDER BY CameraID", [&](const soci::row& row) {
    TCamInfo cam;
    ReadCam(row, cam);
    // Pushed together with the record, so both vectors stay parallel if they were equally long at
    // the start.
    if (ids) ids->push_back(ColInt(row, "CameraID"));
    out.push_back(std::move(cam));
  });
}

// ---- Camera models

bool GetCamModelPhoto(int32_t model_id, std::string& picture) {
  bool found = false;
  RunQuery("SELECT * FROM CamModels WHERE CamModelID=" + std::to_string(model_id),
           [&](const soci::row& row, Engine engine) {
             // The engine is needed because the form in which a binary column reads back depends
             // on it.
             picture = ColBlob(row, "Photo", engine);
             found = true;
           });
  return found;
}

bool GetCamModelInfo(int32_t model_id, TCamModelInfo& m) {
  bool found = false;
  RunQuery("SELECT * FROM CamModels WHERE CamModelID=" + std::to_string(model_id),
           [&](const soci::row& row) {
             found = true;
             m.Path = ColText(row, "Path");
             // These commands go into slots of the Commands array, found by the path's index; the
             // ones below have a member of their own.
             for (const TCamPathNames& p : kCamPaths) m.Commands[Index(p.path)] = ColText(row, p.model_column);
             // Pairs a column with the member it fills. A further command of this kind needs one
             // more line here and its column in CamModels.
             static constexpr std::pair<const char*, std::string TCamModelInfo::*> kColumns[] = {
                 {"MoveCenterCommand", &TCamModelInfo::MoveCenterCommand},
                 {"EnableOut1Command", &TCamModelInfo::EnableOut1Command},
                 {"DisableOut1Command", &TCamModelInfo::DisableOut1Command},
                 {"FocusNearCommand", &TCamModelInfo::FocusNearCommand},
                 {"FocusFarCommand", &TCamModelInfo::FocusFarCommand},
                 {"AutoFocusCommand", &TCamModelInfo::AutoFocusCommand},
                 {"IrisMoreCommand", &TCamModelInfo::IrisMoreCommand},
                 {"IrisLessCommand", &TCamModelInfo::IrisLessCommand},
                 {"AutoIrisCommand", &TCamModelInfo::AutoIrisCommand},
             };
             for (const auto& [column, field] : kColumns) m.*field = ColText(row, column);
           });
  return found;
}

// ---- Users

bool AddUserInfo(const TUserInfo& user) {
  // The name is kept twice: as typed for display, and folded as the key that makes names unique.
  // Adding "ROOT" beside "root" gives the same key, so the insert fails and the result is false.
  std::string name = DbText(user.UserName), key = UserNameKey(user.UserName);
  std::string hash = HashPassword(user.UserPassword);
  // A password that cannot be hashed stops the call before a session is opened, so no user without
  // a usable hash is created.
  if (hash.empty()) return false;
  int level = user.UserLevel;
  return RunCommand(
      "INSERT INTO Users(UserName, UserPassword, UserLevel, UserNameKey) "
      "VALUES (:UserName, :UserPassword, :UserLevel, :UserNameKey)",
      [&](soci::statement& st) {
        st.exchange(soci::use(name, "UserName"));
        st.exchange(soci::use(key, "UserNameKey"));
        st.exchange(soci::use(hash, "UserPassword"));
        st.exchange(soci::use(level, "UserLevel"));
      });
}

bool GetUserInfo(int32_t id, TUserInfo& user) {
  bool found = false;
  RunQuery("SELECT * FROM Users WHERE UserID=" + std::to_string(id), [&](const soci::row& row) {
    user.UserID = ColInt(row, "UserID");
    user.UserName = ColText(row, "UserName");
    ColRawText(row, "UserPassword");  // read like the other columns; never handed out
    // Set even if the stored text is empty, so this value does not tell whether a password exists.
    user.UserPassword = std::string(kUnchangedSecret);
    user.UserLevel = ColInt(row, "UserLevel");
    found = true;
  });
  return found;
}

bool UpdateUserInfo(int32_t id, const TUserInfo& user) {
  // Getting the placeholder back means that the password was not edited. Hashing it would replace
  // the user's password with the placeholder text.
  bool with_password = user.UserPassword != kUnchangedSecret;
  std::string name = DbText(user.UserName), key = UserNameKey(user.UserName);
  std::string hash;
  if (with_password) {
    hash = HashPassword(user.UserPassword);
    // Refuses the whole update, so the name and level stay unchanged too and the record is not
    // half saved.
    if (hash.empty()) return false;
  }
  int level = user.UserLevel, user_id = id;
  // A row without a key (an older database's second spelling of a name, see
  // EnsureDatabase) keeps none.
  std::string sql = std::string("UPDATE Users SET UserName=:UserName, ") +
                    (with_password ? "UserPassword=:UserPassword, " : "") +
                    "UserLevel=:UserLevel, UserNameKey=CASE WHEN UserNameKey IS NULL THEN NULL "
                    "ELSE :UserNameKey END "
                    "WHERE UserID=:UserID";
  return RunCommand(sql, [&](soci::statement& st) {
    st.exchange(soci::use(name, "UserName"));
    st.exchange(soci::use(key, "UserNameKey"));
    // Bound under the same condition that put its placeholder into the text. The name key is bound
    // in both forms, as both mention it.
    if (with_password) st.exchange(soci::use(hash, "UserPassword"));
    st.exchange(soci::use(level, "UserLevel"));
    st.exchange(soci::use(user_id, "UserID"));
  });
}

bool DeleteUserInfo(int32_t id) {
  return RunCommand("DELETE FROM Users WHERE UserID=" + std::to_string(id));
}

// The names are folded here rather than by the engine's lower(), whose rules
// follow the server's locale: the same names match on every engine.
int32_t FindUserID(const std::string& name) {
  // Zero stands for "no such user", and a failed query gives the same answer even if a match had
  // been seen before the failure.
  int32_t result = 0;
  const std::string key = UserNameKey(name);
  bool ok = RunQuery("SELECT * FROM Users ORDER BY UserID", [&](const soci::row& row) {
    // The stored name is folded from its raw column text, so both sides are compared as folded
    // UTF-8. The walk does not stop at a match: if ids 3 and 8 fold to the same name, the result
    // is 8.
    if (Utf8LowerCase(ColRawText(row, "UserName")) == key) result = ColInt(row, "UserID");
  });
  return ok ? result : 0;
}

// ---- Settings

bool GetSettings(TProgramSettings& settings) {
  bool found = false;
  // Settings is treated as a table of one row and has no id in the query. With several rows the
  // last one read would win, and with none the result is false and the caller's values stay.
  RunQuery("SELECT * FROM Settings", [&](const soci::row& row) {
    settings.ServerPort = ColInt(row, "ServerPort");
    settings.MJPEGPath = ColText(row, "MJPEGPath");
    settings.JPEGPath = ColText(row, "JPEGPath");
    found = true;
  });
  return found;
}

bool SaveSettings(const TProgramSettings& settings) {
  int port = settings.ServerPort;
  std::string mjpeg = DbText(settings.MJPEGPath), jpeg = DbText(settings.JPEGPath);
  // Without a WHERE clause this writes to whatever rows exist. An empty table is not filled: the
  // statement succeeds and changes nothing.
  return RunCommand("UPDATE Settings SET ServerPort=:ServerPort, MJPEGPath=:MJPEGPath, JPEGPath=:JPEGPath",
                    [&](soci::statement& st) {
                      st.exchange(soci::use(port, "ServerPort"));
                      st.exchange(soci::use(mjpeg, "MJPEGPath"));
                      st.exchange(soci::use(jpeg, "JPEGPath"));
                    });
}

// ---- Channels

bool GetChannelInfo(int32_t channel, TChannelInfo& info) {
  bool found = false;
  RunQuery("SELECT * FROM Channels WHERE ChannelID=" + std::to_string(channel), [&](const soci::row& row) {
    ReadChannel(row, info);
    found = true;
  });
  return found;
}

bool UpdateChannelInfo(int32_t channel, const TChannelInfo& info) {
  std::string name = DbText(info.ChannelName);
  // The flag is stored as the integer 1 or 0, which ReadChannel turns back into a bool. The copies
  // give the bind plain int variables that live through the call.
  int fps = info.ChannelMaxFPS, state = info.ChannelState ? 1 : 0, id = channel;
  return RunCommand(
      "UPDATE Channels SET ChannelName=:ChannelName, ChannelMaxFPS=:ChannelMaxFPS, "
      "ChannelState=:ChannelState WHERE ChannelID=:ChannelID",
      [&](soci::statement& st) {
        st.exchange(soci::use(name, "ChannelName"));
        st.exchange(soci::use(fps, "ChannelMaxFPS"));
        st.exchange(soci::use(state, "ChannelState"));
        st.exchange(soci::use(id, "ChannelID"));
      });
}

bool SetChannelState(int32_t channel, int32_t state) {
  // Any nonzero state is stored as 1, so a request with state 5 switches the channel on like state
  // 1. Name and frame rate are left alone, unlike in UpdateChannelInfo.
  int value = state != 0 ? 1 : 0, id = channel;
  return RunCommand("UPDATE Channels SET ChannelState=:ChannelState WHERE ChannelID=:ChannelID",
                    [&](soci::statement& st) {
                      st.exchange(soci::use(value, "ChannelState"));
                      st.exchange(soci::use(id, "ChannelID"));
                    });
}

// Appends in ChannelID order, the order in which GetNotableChannelElements writes its elements. A
// false result can leave the rows read so far in out.
bool GetChannelInfoList(std::vector<TChannelInfo>& out) {
  return RunQuery("SELECT * FROM Channels ORDER BY ChannelID", [&](const soci::row& row) {
    TChannelInfo info;
    ReadChannel(row, info);
    out.push_back(std::move(info));
  });
}

}  // namespace lumotra
