/*
 * Turns rows already read from the store into XML text for the pages. Most functions here gather
 * child elements in a body string and hand it to Document, which adds the declaration and the root
 * element; the list documents share one loop, and the record documents leave the body empty when
 * there is no record. NotableChannelElements instead returns bare elements for its caller to place
 * in a document. Names and other free text pass through XMLEncode on the way, while numbers and
 * flags go in as they are.
 */
#include "http/xml_documents.h"

#include <map>
#include <string_view>

#include "base/cam_commands.h"
#include "http/markup.h"
#include "text/strings.h"

namespace lumotra {
namespace {

// The declared encoding must match the bytes of the texts, which are Windows-1251; with another
// name here a parser would misread the Cyrillic ones.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";

// Nothing is encoded here, so root must be a plain element name and body finished markup. An empty
// body still gives an opening and a closing root tag, which keeps the document well formed.
std::string Document(std::string_view root, std::string_view body) {
  std::string out(kDeclaration);
  out.append("<").append(root).append(">").append(body).append("</").append(root).append(">");
  return out;
}

std::string Dec(int32_t v) { return std::to_string(v); }

// <root><element id="key">encoded name</element>...</root>
std::string ListDocument(std::string_view root, std::string_view element,
                         const TRowsRead<TNamedRow>& read) {
  std::string body;
  for (const TNamedRow& row : read.rows) {
    body.append("<").append(element).append(" id=\"").append(Dec(row.id)).append("\">");
    body.append(XMLEncode(row.name)).append("</").append(element).append(">");
  }
  return Document(root, body);
}

std::string TextElement(std::string_view name, std::string_view text) {
  return Element(name, XMLEncode(text));
}

}  // namespace

std::string CamModelsXml(const TRowsRead<TNamedRow>& models) {
  return ListDocument("cammodels", "cammodel", models);
}
std::string ManufacturersXml(const TRowsRead<TNamedRow>& manufacturers) {
  return ListDocument("manufacturers", "manufacturer", manufacturers);
}
std::string ChannelsXml(const TRowsRead<TNamedRow>& channels) {
  return ListDocument("channels", "channel", channels);
}
std::string CamsXml(const TRowsRead<TNamedRow>& cams) {
  return ListDocument("cameras", "camera", cams);
}
std::string UsersXml(const TRowsRead<TNamedRow>& users) {
  return ListDocument("users", "user", users);
}

std::string UserXml(const std::optional<TUserInfo>& user) {
  std::string body;
  if (user) {
    body = Element("id", Dec(user->UserID));
    body += TextElement("name", user->UserName);
    body += TextElement("password", kUnchangedSecret);
    body += Element("level", Dec(user->UserLevel));
  }
  return Document("user", body);
}

std::string ChannelXml(const std::optional<TChannelInfo>& channel) {
  std::string body;
  if (channel) {
    body = Element("id", Dec(channel->ChannelID));
    body += TextElement("name", channel->ChannelName);
    body += Element("state", channel->ChannelState ? "1" : "0");
    body += Element("maxfps", Dec(channel->ChannelMaxFPS));
  }
  return Document("channel", body);
}

std::string CamXml(int32_t cam_id, const std::optional<TCamInfo>& cam) {
  std::string body;
  if (cam) {
    body = Element("id", Dec(cam_id));
    body += TextElement("name", cam->CameraName);
    body += TextElement("host", cam->CameraHost);
    body += Element("port", Dec(cam->CameraPort));
    body += TextElement("mediapath", cam->CameraPath);
    body += TextElement("username", cam->CameraUserName);
    // The empty text lets the page tell a camera without a password from one whose password is set
    // but not shown.
    body += TextElement("password",
                        cam->CameraPassword.empty() ? std::string_view() : kUnchangedSecret);
    body += Element("channel", Dec(cam->CameraChannel));
    // CamModelXml walks the same table, so a command path has the same element name in both
    // documents.
    for (const TCamPathNames& p : kCamPaths)
      body += TextElement(p.element, cam->CommandPath(p.path));
  }
  return Document("camera", body);
}

std::string CamModelXml(const std::optional<TCamModelRow>& model) {
  std::string body;
  if (model) {
    body = Element("id", Dec(model->CamModelID));
    body += TextElement("name", model->CamModelName);
    body += Element("default_port", Dec(model->DefaultPort));
    body += TextElement("mediapath", model->Path);
    body += TextElement("default_username", model->DefaultUserName);
    body += TextElement("default_password", model->DefaultPassword);
    for (const TCamPathNames& p : kCamPaths)
      body += TextElement(p.element, model->Commands[Index(p.path)]);
  }
  return Document("camera_model", body);
}

std::string NotableChannelElements(const std::vector<TChannelInfo>& channels,
                                   const std::vector<TCamInfo>& cams,
                                   const std::vector<int32_t>& cam_ids) {
  // Camera elements are grouped by channel first, so each channel below needs one lookup; within a
  // channel they keep the order of cams.
  std::map<int32_t, std::string> cams_of;
  // Stops at the shorter list, so a camera without a matching key is left out.
  for (size_t i = 0; i < cams.size() && i < cam_ids.size(); ++i)
    cams_of[cams[i].CameraChannel] +=
        "<camera id=\"" + Dec(cam_ids[i]) + "\">" + XMLEncode(cams[i].CameraName) + "</camera>";
  std::string out;
  for (const TChannelInfo& c : channels) {
    // The seeded name must carry the channel's own number: channel 3 bearing the seeded name of
    // channel 4 counts as named.
    const bool named = c.ChannelName != Ru(Text::ChannelNamePrefix) + Dec(c.ChannelID);
    auto with_cams = cams_of.find(c.ChannelID);
    // Channel 5 with its seeded name, switched on and without cameras, is skipped; switched off,
    // it is listed with state 0 and named 0.
    if (!named && c.ChannelState && with_cams == cams_of.end()) continue;
    out += "<channel id=\"" + Dec(c.ChannelID) + "\" state=\"" + (c.ChannelState ? "1" : "0") +
           "\" named=\"" + (named ? "1" : "0") + "\">" + Element("name", XMLEncode(c.ChannelName));
    if (with_cams != cams_of.end()) out += with_cams->second;
    out += "</channel>";
  }
  return out;
}

}  // namespace lumotra
