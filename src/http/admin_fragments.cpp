/*
 * Turns rows read from the store into option lists and tables for the administration pages. Each
 * public function passes a fixed start, a fixed end and a lambda that renders one row to Fragment,
 * which deals with reads that failed and joins the pieces. The tables build their start with
 * TableStart and their rows with TableRow, and the link helpers produce the cells that lead to
 * other pages and actions. Names and hosts are encoded in the row lambdas, because the joining
 * helpers add text as it comes.
 */
#include "http/admin_fragments.h"

#include <initializer_list>
#include <string_view>

#include "http/markup.h"
#include "http/routes.h"
#include "text/cp1251.h"
#include "text/strings.h"

namespace lumotra {
namespace {

// `start`, one text per row, `end`; see the header for failed reads.
template <class Row, class RowText>
std::string Fragment(std::string start, std::string_view end, const TRowsRead<Row>& read,
                     RowText&& row_text) {
  std::string out = std::move(start);
  // Tested before the failure, so a read that did not open returns the start alone and does not
  // throw.
  if (!read.opened) return out;
  // Thrown before any row is added, so a read that broke off midway never passes for a shorter but
  // complete table.
  if (read.failure) std::rethrow_exception(read.failure);
  for (const Row& row : read.rows) out += row_text(row);
  out.append(end);
  return out;
}

std::string TableStart(std::initializer_list<Text> headers) {
  std::string out = "<table class=\"cams\"><tr>";
  for (Text h : headers) out.append("<th class=\"cams\">").append(Ru(h)).append("</th>");
  out += "</tr>";
  return out;
}

// Cells go in as ready markup, since some hold links and images; plain text must be encoded by the
// caller first.
std::string TableRow(std::initializer_list<std::string> cells) {
  std::string out = "<tr>";
  for (const std::string& c : cells) out.append("<td class=\"cams\">").append(c).append("</td>");
  out += "</tr>";
  return out;
}

std::string Dec(int32_t v) { return std::to_string(v); }

// `route` followed by "?" and the query.
std::string Link(std::string_view route, const std::string& query) {
  return std::string(route) + "?" + query;
}

std::string ViewLink(int32_t channel) {
  return "<a href=\"" + Link(kLivePage, "fps=7&channel=" + Dec(channel)) +
         "\"><img src=\"/images/cam.png\" border=\"0\"></a>";
}

// The name ends up in a quoted script string within an HTML attribute, so it goes through
// ConfirmName and not the XMLEncode used for table cells. The address carries only the numeric id,
// under the parameter name given as key.
std::string DeleteLink(std::string_view action, std::string_view key, int32_t id, Text confirm,
                       const std::string& name) {
  return "<a href=\"" + Link(action, std::string(key) + "=" + Dec(id)) +
         "\" onClick=\"return window.confirm('" + Ru(confirm) + " [" + ConfirmName(name) +
         "]?')\">" + Ru(Text::DocLinkDelete) + "</a>";
}

}  // namespace

std::string ManufacturersOptions(const TRowsRead<TNamedRow>& manufacturers) {
  // The entry with value 0 belongs to the start, so it is there even when the read has no rows or
  // did not open.
  return Fragment("<option value=\"0\">---</option>", "", manufacturers, [](const TNamedRow& row) {
    return "<option value=\"" + Dec(row.id) + "\">" + XMLEncode(row.name) + "</option>";
  });
}

std::string ChannelsOptions(const TRowsRead<TNamedRow>& channels, int32_t selected_channel) {
  return Fragment("", "", channels, [&](const TNamedRow& row) {
    std::string out = "<option value=\"" + Dec(row.id) + "\" ";
    // The match is by id, so an id that is not among the rows leaves no option marked.
    if (row.id == selected_channel) out += " selected ";
    out += ">" + Dec(row.id) + " - " + XMLEncode(row.name) + "</option>";
    return out;
  });
}

std::string UsersTable(const TRowsRead<TUserInfo>& users) {
  // Headers and the cells in the TableRow call below pair up by position alone, seven of each
  // here; a column added to one must be added to the other at the same place.
  std::string start = TableStart({Text::DocHeaderId, Text::DocHeaderIcon, Text::DocHeaderName,
                                  Text::DocHeaderPassword, Text::DocHeaderLevel,
                                  Text::DocHeaderEdit, Text::DocHeaderDelete});
  return Fragment(std::move(start), "</table>", users, [](const TUserInfo& user) {
    const int32_t id = user.UserID;
    std::string edit = "<a href=\"" + Link(kEditUserPage, "user_id=" + Dec(id)) + "\">" +
                       Ru(Text::DocLinkEdit) + "</a>";
    // The root administrator cannot be deleted.
    std::string del =
        Cp1251EqualsNoCase(user.UserName, "root")
            ? std::string()
            : DeleteLink(kDelUserAction, "user_id", id, Text::DocConfirmDeleteUser, user.UserName);
    // The password column is a fixed run of asterisks and takes nothing from the row.
    return TableRow({Dec(id), "&nbsp;<img src=\"/images/user.png\">&nbsp;",
                     XMLEncode(user.UserName), "********", Dec(user.UserLevel), edit, del});
  });
}

std::string CamsTable(const TRowsRead<TCamListRow>& cams) {
  std::string start = TableStart(
      {Text::DocHeaderId, Text::DocHeaderView, Text::DocHeaderName, Text::DocHeaderAddress,
       Text::DocHeaderPort, Text::DocHeaderChannel, Text::DocHeaderEdit, Text::DocHeaderDelete});
  return Fragment(std::move(start), "</table>", cams, [](const TCamListRow& cam) {
    const int32_t id = cam.CameraID;
    std::string edit = "<a href=\"" + Link(kEditCamPage, "cam_id=" + Dec(id)) + "\">" +
                       Ru(Text::DocLinkEdit) + "</a>";
    // The view link takes the camera's channel, while the edit and delete links take the camera's
    // own id; the two numbers must not be swapped.
    return TableRow(
        {Dec(id), ViewLink(cam.CameraChannel), XMLEncode(cam.CameraName), XMLEncode(cam.CameraHost),
         Dec(cam.CameraPort), Dec(cam.CameraChannel), edit,
         DeleteLink(kDelCamAction, "cam_id", id, Text::DocConfirmDeleteCam, cam.CameraName)});
  });
}

std::string ChannelsTable(const TRowsRead<TChannelInfo>& channels) {
  std::string start = TableStart({Text::DocHeaderId, Text::DocHeaderName, Text::DocHeaderMaxFps,
                                  Text::DocHeaderView, Text::DocHeaderState, Text::DocHeaderEdit});
  return Fragment(std::move(start), "</table>", channels, [](const TChannelInfo& channel) {
    const int32_t id = channel.ChannelID;
    // A link that turns the channel off when it is on, and on when it is off.
    const std::string toggle =
        Link(kSetChannelStateAction,
             std::string("state=") + (channel.ChannelState ? "0" : "1") + "&channel_id=" + Dec(id));
    // The image shows the present state and the link asks for the other one: channel 5, when on,
    // shows the on image and links to state=0&channel_id=5.
    std::string state = channel.ChannelState
                            ? "<a href = \"" + toggle + "\"><img src=\"/images/on.png\" alt=\"" +
                                  Ru(Text::DocStateOn) + "\" border=\"0\"></a>"
                            : "<a href = \"" + toggle + "\"><img src=\"/images/off.png\" alt=\"" +
                                  Ru(Text::DocStateOff) + "\" border = \"0\"></a>";
    std::string edit = "<a href=\"" + Link(kEditChannelPage, "channel_id=" + Dec(id)) +
                       "\"><img src=\"/images/settings.png\" border=\"0\"></a>";
    return TableRow({Dec(id), XMLEncode(channel.ChannelName), Dec(channel.ChannelMaxFPS),
                     ViewLink(id), state, edit});
  });
}

}  // namespace lumotra
