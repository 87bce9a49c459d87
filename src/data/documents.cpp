/*
 * Turns database rows into Windows-1251 XML documents and HTML fragments for the web pages. A
 * public function usually supplies a query and a lambda that renders one row, and XmlDocument or
 * Fragment opens the session, walks the rows and joins the texts. The two differ on failure: an
 * XML document swallows it and still closes its root element, while a fragment lets a failure
 * during reading reach the caller. GetNotableChannelElements goes another way and joins two record
 * lists in memory. Sessions and rowsets are locals, so calls share no state here.
 */
#include "data/documents.h"

#include <soci/soci.h>

#include <map>
#include <optional>

#include "base/cam_commands.h"
#include "data/markup.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "data/session.h"
#include "text/cp1251.h"
#include "text/strings.h"

namespace lumotra {
namespace {

// The encoding named here must match the bytes that the row texts deliver; changing one without
// the other garbles Cyrillic names in the reader.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";

using Rows = soci::rowset<soci::row>;

// The query runs when the rowset is built, so a bad statement throws here, but the rows are
// fetched during the walk. The session must therefore outlive the returned rowset.
Rows SelectAll(soci::session& sql, const std::string& query) { return (sql.prepare << query); }

// An XML document: declaration, root, one text per row, root end. Any
// failure ends the walk quietly; only complete rows are kept.
template <class Open, class RowText>
std::string XmlDocument(std::string_view root, Open&& open, RowText&& row_text, bool walk = true) {
  std::string out(kDeclaration);
  out.append("<").append(root).append(">");
  // Opening the session lies inside the try as well, so an unreachable database gives the same
  // well-formed empty root as an empty table.
  try {
    soci::session sql;
    OpenSession(sql);
    Rows rows = open(sql);
    // row_text builds its whole string before anything is appended, so a throw in the third row
    // leaves exactly two finished rows in the output. With walk false the query still runs, but no
    // row is rendered.
    if (walk)
      for (const soci::row& row : rows) out += row_text(row);
  } catch (...) {
  }
  out.append("</").append(root).append(">");
  return out;
}

template <class RowText>
std::string XmlQueryDocument(std::string_view root, const std::string& query, RowText&& row_text,
                             bool walk = true) {
  // The lambda holds the query by reference, which is sound because XmlDocument calls it before
  // returning and does not keep it.
  return XmlDocument(root, [&](soci::session& sql) { return SelectAll(sql, query); },
                     std::forward<RowText>(row_text), walk);
}

// A list document row: <element id="key">encoded name</element>.
std::string ListRow(std::string_view element, int32_t id, const std::string& name) {
  // The name is encoded here, so callers pass it as read; encoding it beforehand would double the
  // escapes. Element "camera" with id 3 and name "A&B" opens as camera id="3", with the ampersand
  // escaped in its text.
  std::string out;
  out.append("<").append(element).append(" id=\"").append(std::to_string(id)).append("\">");
  out.append(XMLEncode(name)).append("</").append(element).append(">");
  return out;
}

// An HTML fragment: `start`, one text per row, `end`. When the query cannot
// be opened the result is `start` alone; a failure while reading rows
// propagates.
template <class RowText>
std::string Fragment(std::string start, std::string_view end, const std::string& query, RowText&& row_text) {
  std::string out = std::move(start);
  // Declared before the rowset so that it is destroyed after it: the rows still use the session's
  // statement while they go away.
  soci::session sql;
  // Optional because the rowset has to be built inside the try yet read outside it. That split is
  // what separates a failed open, answered with the fixed part, from a failed read, which
  // propagates.
  std::optional<Rows> rows;
  try {
    OpenSession(sql);
    rows.emplace(SelectAll(sql, query));
  } catch (...) {
    return out;
  }
  for (const soci::row& row : *rows) out += row_text(row);
  out.append(end);
  return out;
}

// Leaves the table element open; the callers pass the closing tag to Fragment as its end text. The
// headers must match the cells of TableRow in number and order, since nothing checks it.
std::string TableStart(std::initializer_list<Text> headers) {
  std::string out = "<table class=\"cams\"><tr>";
  for (Text h : headers) out.append("<th class=\"cams\">").append(Ru(h)).append("</th>");
  out += "</tr>";
  return out;
}

// Cells go in as they are, because some hold links and images. Text from the database must be
// encoded by the caller first.
std::string TableRow(std::initializer_list<std::string> cells) {
  std::string out = "<tr>";
  for (const std::string& c : cells) out.append("<td class=\"cams\">").append(c).append("</td>");
  out += "</tr>";
  return out;
}

std::string Dec(int32_t v) { return std::to_string(v); }

// The usual path for database text into markup: read the column, then escape it. Numbers go
// through Dec and need no escaping.
std::string Enc(const soci::row& row, std::string_view column) { return XMLEncode(ColText(row, column)); }

std::string IntElement(std::string_view name, const soci::row& row, std::string_view column) {
  return Element(name, Dec(ColInt(row, column)));
}

std::string TextElement(std::string_view name, const soci::row& row, std::string_view column) {
  return Element(name, Enc(row, column));
}

// Takes a channel number, not a camera id: GetCamsTable passes the camera's CameraChannel,
// GetChannelsTable the row's own id.
std::string ViewLink(int32_t channel) {
  return "<a href=\"/java_live.html?fps=7&channel=" + Dec(channel) +
         "\"><img src=\"/images/cam.png\" border=\"0\"></a>";
}

// The target must end in its parameter name and an equals sign, as the id is appended directly:
// "/admin/delcam.cgi?cam_id=" with 12 gives "/admin/delcam.cgi?cam_id=12". The handler returns the
// answer of the confirm box, so declining cancels the request. The name sits in a script string
// within an attribute, hence ConfirmName instead of XMLEncode.
std::string DeleteLink(std::string_view target, int32_t id, Text confirm, const std::string& name) {
  return "<a href=\"" + std::string(target) + Dec(id) + "\" onClick=\"return window.confirm('" + Ru(confirm) +
         " [" + ConfirmName(name) + "]?')\">" + Ru(Text::DocLinkDelete) + "</a>";
}

// The password elements never carry a stored secret (see kUnchangedSecret).
std::string SecretElement(std::string_view name, const soci::row& row, std::string_view column) {
  // An empty element tells the form that no password is stored; the placeholder tells it that one
  // is. When the placeholder comes back in an update, UpdateCamInfo leaves the column alone.
  return Element(name, ColRawText(row, column).empty() ? "" : XMLEncode(kUnchangedSecret));
}

}  // namespace

// ---- List documents

std::string GetCamModelsXML(int32_t manufacturer_id) {
  // The bind takes this variable by reference, so it must live until the rows are read; as a local
  // of this function it outlasts the whole XmlDocument call.
  int id = manufacturer_id;
  return XmlDocument(
      "cammodels",
      [&](soci::session& sql) -> Rows {
        // Zero drops the filter and lists the models of all manufacturers; it is also the value of
        // the "---" entry in GetManufacturersOptions.
        if (id == 0) return SelectAll(sql, "SELECT * FROM CamModels ORDER BY CamModelID");
        return (sql.prepare << "SELECT * FROM CamModels WHERE ManufacturerID=:ManufacturerID ORDER BY CamModelID",
                soci::use(id, "ManufacturerID"));
      },
      [](const soci::row& row) {
        return ListRow("cammodel", ColInt(row, "CamModelID"), ColText(row, "CamModelName"));
      });
}

std::string GetManufacturersXML() {
  return XmlQueryDocument("manufacturers", "SELECT * FROM CamManufacturers ORDER BY ManufacturerID", [](const soci::row& row) {
    return ListRow("manufacturer", ColInt(row, "ManufacturerID"), ColText(row, "ManufacturerName"));
  });
}

std::string GetChannelsXML() {
  return XmlQueryDocument("channels", "SELECT * FROM Channels ORDER BY ChannelID", [](const soci::row& row) {
    return ListRow("channel", ColInt(row, "ChannelID"), ColText(row, "ChannelName"));
  });
}

std::string GetCamsXML() {
  return XmlQueryDocument("cameras", "SELECT * FROM Cams ORDER BY CameraID", [](const soci::row& row) {
    return ListRow("camera", ColInt(row, "CameraID"), ColText(row, "CameraName"));
  });
}

std::string GetUsersXML() {
  return XmlQueryDocument("users", "SELECT * FROM Users ORDER BY UserID", [](const soci::row& row) {
    return ListRow("user", ColInt(row, "UserID"), ColText(row, "UserName"));
  });
}

// ---- Record documents

std::string GetUserXML(int32_t user_id) {
  // An unknown id is no error: the query yields no row and the document is an empty user element.
  // The id is an integer, so it can be joined into the query text without a bind.
  return XmlQueryDocument("user", "SELECT * FROM Users WHERE UserID=" + Dec(user_id), [](const soci::row& row) {
    std::string out = IntElement("id", row, "UserID");
    out += TextElement("name", row, "UserName");
    // Set without looking at the stored value, unlike the camera password, which is reported empty
    // when there is none.
    out += Element("password", XMLEncode(kUnchangedSecret));
    ColRawText(row, "UserPassword");  // the column must be there, like the others
    out += IntElement("level", row, "UserLevel");
    return out;
  });
}

std::string GetChannelXML(int32_t channel) {
  // A channel above 1024 gives the empty root even if the table has such a row: 1024 is still
  // walked, 1025 is not.
  return XmlQueryDocument(
      "channel", "SELECT * FROM Channels WHERE ChannelID=" + Dec(channel),
      [](const soci::row& row) {
        std::string out = IntElement("id", row, "ChannelID");
        out += TextElement("name", row, "ChannelName");
        out += Element("state", ColBool(row, "ChannelState") ? "1" : "0");
        out += IntElement("maxfps", row, "ChannelMaxFPS");
        return out;
      },
      channel <= 1024);
}

std::string GetCamXML(int32_t cam_id) {
  return XmlQueryDocument("camera", "SELECT * FROM Cams WHERE CameraID=" + Dec(cam_id), [](const soci::row& row) {
    std::string out = IntElement("id", row, "CameraID");
    out += TextElement("name", row, "CameraName");
    out += TextElement("host", row, "CameraHost");
    out += IntElement("port", row, "CameraPort");
    out += TextElement("mediapath", row, "CameraPath");
    out += TextElement("username", row, "CameraUserName");
    out += SecretElement("password", row, "CameraPassword");
    out += IntElement("channel", row, "CameraChannel");
    // The element and column names come from kCamPaths, which ReadCam and GetCamModelXML also
    // walk. A new entry there needs its column in Cams and its model column in CamModels, or these
    // readers will ask for a column that does not exist.
    for (const TCamPathNames& p : kCamPaths) out += TextElement(p.element, row, p.column);
    return out;
  });
}

std::string GetCamModelXML(int32_t model_id) {
  return XmlQueryDocument("camera_model", "SELECT * FROM CamModels WHERE CamModelID=" + Dec(model_id),
                     [](const soci::row& row) {
                       std::string out = IntElement("id", row, "CamModelID");
                       out += TextElement("name", row, "CamModelName");
                       out += IntElement("default_port", row, "DefaultPort");
                       out += TextElement("mediapath", row, "Path");
                       out += TextElement("default_username", row, "DefaultUserName");
                       out += TextElement("default_password", row, "DefaultPassword");
                       // Uses the same element names as GetCamXML but reads the model's columns,
                       // so a model's commands appear under the names a camera's commands have.
                       for (const TCamPathNames& p : kCamPaths)
                         out += TextElement(p.element, row, p.model_column);
                       return out;
                     });
}

// ---- Option lists

std::string GetManufacturersOptions() {
  // The "---" entry belongs to the start text, so it is there even when the database cannot be
  // opened. The list has no end text because the select element around it is not written here.
  return Fragment("<option value=\"0\">---</option>", "", "SELECT * FROM CamManufacturers ORDER BY ManufacturerID",
                  [](const soci::row& row) {
                    return "<option value=\"" + Dec(ColInt(row, "ManufacturerID")) + "\">" +
                           Enc(row, "ManufacturerName") + "</option>";
                  });
}

std::string GetChannelsOptions(int32_t selected_channel) {
  return Fragment("", "", "SELECT * FROM Channels ORDER BY ChannelID", [&](const soci::row& row) {
    int32_t id = ColInt(row, "ChannelID");
    std::string out = "<option value=\"" + Dec(id) + "\" ";
    // With no channel equal to selected_channel, no entry is marked. For channel 2 selected, the
    // text shown is "2 - " followed by its name.
    if (id == selected_channel) out += " selected ";
    out += ">" + Dec(id) + " - " + Enc(row, "ChannelName") + "</option>";
    return out;
  });
}

// Groups the cameras by channel first, then walks the channels once, so the work does not grow
// with channels times cameras.
std::string GetNotableChannelElements() {
  std::vector<TChannelInfo> channels;
  std::vector<TCamInfo> cams;
  std::vector<int32_t> ids;
  // Both lists are read in full before any element is built, so a failure in either gives an empty
  // text and not a partial list.
  if (!GetChannelInfoList(channels) || !GetCamInfoList(cams, &ids)) return {};
  // Keyed by channel number. Cameras keep their CameraID order within a channel, and ids[i]
  // belongs to cams[i] because GetCamInfoList fills both from the same row. A camera whose channel
  // is not in the channel list is never written out.
  std::map<int32_t, std::string> cams_of;
  for (size_t i = 0; i < cams.size(); ++i)
    cams_of[cams[i].CameraChannel] +=
        "<camera id=\"" + Dec(ids[i]) + "\">" + XMLEncode(cams[i].CameraName) + "</camera>";
  std::string out;
  for (const TChannelInfo& c : channels) {
    // A name counts as given when it differs from the seeded prefix plus the channel's own number.
    // Channel 7 carrying the seeded name of channel 8 is therefore named.
    const bool named = c.ChannelName != Ru(Text::ChannelNamePrefix) + Dec(c.ChannelID);
    auto with_cams = cams_of.find(c.ChannelID);
    // Leaves out channels with nothing to tell. Channel 7 with its seeded name, switched on and
    // without cameras is skipped; switched off, it is listed with state="0" named="0".
    if (!named && c.ChannelState && with_cams == cams_of.end()) continue;
    out += "<channel id=\"" + Dec(c.ChannelID) + "\" state=\"" + (c.ChannelState ? "1" : "0") +
           "\" named=\"" + (named ? "1" : "0") + "\">" + Element("name", XMLEncode(c.ChannelName));
    if (with_cams != cams_of.end()) out += with_cams->second;
    out += "</channel>";
  }
  return out;
}

// ---- Tables

std::string GetUsersTable() {
  std::string start = TableStart({Text::DocHeaderId, Text::DocHeaderIcon, Text::DocHeaderName,
                                  Text::DocHeaderPassword, Text::DocHeaderLevel, Text::DocHeaderEdit,
                                  Text::DocHeaderDelete});
  return Fragment(std::move(start), "</table>", "SELECT * FROM Users ORDER BY UserID", [](const soci::row& row) {
    int32_t id = ColInt(row, "UserID");
    std::string name = ColText(row, "UserName");
    int32_t level = ColInt(row, "UserLevel");
    std::string edit = "<a href=\"/admin/edituser.html?user_id=" + Dec(id) + "\">" + Ru(Text::DocLinkEdit) + "</a>";
    // The root user gets an empty cell in place of a delete link, in whatever case the name is
    // written. The cell itself stays, so the row keeps its seven columns.
    std::string del = Cp1251EqualsNoCase(name, "root")
                          ? std::string()
                          : DeleteLink("/admin/deluser.cgi?user_id=", id, Text::DocConfirmDeleteUser, name);
    // The asterisks are a fixed text of eight, not the length of a password; the password column
    // is not read here.
    return TableRow({Dec(id), "&nbsp;<img src=\"/images/user.png\">&nbsp;", XMLEncode(name), "********",
                     Dec(level), edit, del});
  });
}

std::string GetCamsTable() {
  std::string start = TableStart({Text::DocHeaderId, Text::DocHeaderView, Text::DocHeaderName,
                                  Text::DocHeaderAddress, Text::DocHeaderPort, Text::DocHeaderChannel,
                                  Text::DocHeaderEdit, Text::DocHeaderDelete});
  return Fragment(std::move(start), "</table>", "SELECT * FROM Cams ORDER BY CameraID", [](const soci::row& row) {
    int32_t id = ColInt(row, "CameraID");
    int32_t channel = ColInt(row, "CameraChannel");
    std::string name = ColText(row, "CameraName");
    std::string host = ColText(row, "CameraHost");
    int32_t port = ColInt(row, "CameraPort");
    std::string edit = "<a href=\"/admin/editcam.html?cam_id=" + Dec(id) + "\">" + Ru(Text::DocLinkEdit) + "</a>";
    // Eight cells in the order of the headers above. The name is escaped in two ways: XMLEncode
    // for its cell, ConfirmName inside the delete link.
    return TableRow({Dec(id), ViewLink(channel), XMLEncode(name), XMLEncode(host), Dec(port), Dec(channel),
                     edit, DeleteLink("/admin/delcam.cgi?cam_id=", id, Text::DocConfirmDeleteCam, name)});
  });
}

std::string GetChannelsTable() {
  std::string start = TableStart({Text::DocHeaderId, Text::DocHeaderName, Text::DocHeaderMaxFps,
                                  Text::DocHeaderView, Text::DocHeaderState, Text::DocHeaderEdit});
  return Fragment(std::move(start), "</table>", "SELECT * FROM Channels ORDER BY ChannelID", [](const soci::row& row) {
    int32_t id = ColInt(row, "ChannelID");
    std::string name = ColText(row, "ChannelName");
    int32_t fps = ColInt(row, "ChannelMaxFPS");
    bool on = ColBool(row, "ChannelState");
    // The icon shows the present state while the link asks for the opposite one: a channel that is
    // on shows on.png and links to state=0.
    std::string state =
        on ? "<a href = \"/admin/setchannelstate.cgi?state=0&channel_id=" + Dec(id) +
                 "\"><img src=\"/images/on.png\" alt=\"" + Ru(Text::DocStateOn) + "\" border=\"0\"></a>"
           : "<a href = \"/admin/setchannelstate.cgi?state=1&channel_id=" + Dec(id) +
                 "\"><img src=\"/images/off.png\" alt=\"" + Ru(Text::DocStateOff) + "\" border = \"0\"></a>";
    std::string edit = "<a href=\"/admin/editchannel.html?channel_id=" + Dec(id) +
                       "\"><img src=\"/images/settings.png\" border=\"0\"></a>";
    return TableRow({Dec(id), XMLEncode(name), Dec(fps), ViewLink(id), state, edit});
  });
}

}  // namespace lumotra
