// Channel and settings administration: the channel edit page, the change and
// on/off actions, the two channel documents, and the settings action. The
// channel handlers change the database only (the channel table takes a
// change with the next restart action); the settings action also gives the
// running server its new video prefixes at once.
#include "http/admin_channels.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/channel_table.h"
#include "data/record_ops.h"
#include "http/admin_forms.h"
#include "http/markup.h"
#include "http/page_template.h"
#include "http/pages.h"
#include "http/request_checks.h"
#include "http/store_documents.h"
#include "http/video_paths.h"
#include "http/video_prefix_check.h"

namespace lumotra {
namespace {

constexpr std::string_view kChannelsPage = "/admin/channels.html";
constexpr std::string_view kSettingsPage = "/admin/settings.html";

// What a video prefix must keep clear of: the administration, the fixed
// routes and the pages at the top of the web root.
std::vector<std::string> TakenAddresses(const std::string& root_folder,
                                        const std::vector<std::string_view>& fixed_routes) {
  std::vector<std::string> taken{"/admin/"};
  for (std::string_view route : fixed_routes) taken.emplace_back(route);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root_folder, ec))
    taken.push_back("/" + entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
  return taken;
}

// The channel row that "channel_id" names, when it is a number and the row exists.
std::optional<TChannelInfo> RequestedChannel(const THttpRequest& req) {
  std::optional<int> id = NumberParam(req, "channel_id");
  TChannelInfo info;
  if (!id || !GetChannelInfo(*id, info)) return std::nullopt;
  info.ChannelID = *id;
  return info;
}

}  // namespace

void TChannelAdmin::HandleChannelsXml(const THttpRequest&, THttpResponse& res) {
  SendDocument(res, GetChannelsXML());
}

void TChannelAdmin::HandleChannelInfoXml(const THttpRequest& req, THttpResponse& res) {
  SendDocument(res, GetChannelXML(IdParamOrZero(req, "channel_id")));
}

void TChannelAdmin::HandleEditChannelPage(const THttpRequest& req, THttpResponse& res) {
  std::optional<TChannelInfo> channel = RequestedChannel(req);
  if (!channel) return SendAdminError(pages_, res, Text::ChannelNotFound);
  const std::string path = pages_.RootFolder() + "admin/editchannel.html";
  TPage page(pages_.LoadTextFile(path));
  page.Replace("{channel_id}", std::to_string(channel->ChannelID));
  page.Replace("{channel_name}", XMLEncode(channel->ChannelName));
  page.Replace("{channel_maxfps}", std::to_string(channel->ChannelMaxFPS));
  page.Replace("{channel_state}", channel->ChannelState ? "1" : "0");
  SendPage(res, path, page.Text());
}

void TChannelAdmin::HandleEditChannel(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  std::optional<TChannelInfo> channel = RequestedChannel(req);
  if (!channel) return SendAdminError(pages_, res, Text::ChannelNotFound);
  // Stored as sent: a name of blanks is a name.
  const std::string name = req.Param("channel_name");
  if (name.empty()) return SendAdminError(pages_, res, Text::ChannelNameMissing);
  std::optional<int> fps = NumberParamIn(req, "channel_maxfps", 1, 100);
  if (!fps) return SendAdminError(pages_, res, Text::ChannelFpsInvalid);
  std::optional<int> state = NumberParam(req, "channel_state");
  if (!state) return SendAdminError(pages_, res, Text::ChannelStateFailed);
  // The form sends 0 or 1; any number counts by its lowest eight bits (256 is off).
  const bool on = (*state & 0xFF) != 0;
  if (!UpdateChannelInfo(channel->ChannelID, {channel->ChannelID, name, *fps, on}))
    return SendAdminError(pages_, res, Text::ChannelUpdateFailed);
  res.Redirect(std::string(kChannelsPage));
  Logger().Debug(Ru(Text::ChannelUpdated) + " - " + name);
}

void TChannelAdmin::HandleSetChannelState(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  // The range alone decides here; the table is not asked.
  std::optional<int> id = NumberParamIn(req, "channel_id", 1, TChannelTable::kChannelCount);
  if (!id) return SendAdminError(pages_, res, Text::ChannelNotFound);
  std::optional<int> state = NumberParamIn(req, "state", 0, 1);
  if (!state) return SendAdminError(pages_, res, Text::ChannelStateFailed);
  if (!SetChannelState(*id, *state)) return SendAdminError(pages_, res, Text::ChannelStateFailed);
  res.Redirect(std::string(kChannelsPage));
  TChannelInfo stored;  // the name stays empty when the table has no row
  GetChannelInfo(*id, stored);
  Logger().Debug(Ru(Text::ChannelUpdated) + " - " + stored.ChannelName);
}

void TChannelAdmin::HandleSaveSettings(const THttpRequest& req, THttpResponse& res) {
  if (RefuseCrossSite(req, res)) return;
  std::optional<int> port = NumberParamIn(req, "server_port", 1, 65535);
  const std::string mjpeg = req.Param("mjpeg_path");
  const std::string jpeg = req.Param("jpeg_path");
  // One text for a bad port and for an empty prefix alike.
  if (!port || TrimBlanks(mjpeg).empty() || TrimBlanks(jpeg).empty())
    return SendAdminError(pages_, res, Text::SettingsPortInvalid);
  const std::vector<std::string> taken = TakenAddresses(pages_.RootFolder(), fixed_routes_);
  for (const auto& [field, prefix] :
       {std::pair<std::string_view, const std::string&>{"MJPEG", mjpeg}, {"JPEG", jpeg}}) {
    if (std::optional<TPrefixProblem> problem = VideoPrefixProblem(prefix, taken)) {
      std::string text = Ru(problem->text);
      if (!problem->route.empty()) text += " " + problem->route;
      return pages_.SendError(res, Ru(Text::ErrorHeader),
                              text + " (" + std::string(field) + ": " + XMLEncode(prefix) + ")");
    }
  }
  if (VideoPrefixesOverlap(jpeg, mjpeg))
    return SendAdminError(pages_, res, Text::SettingsPrefixesOverlap);
  // The prefixes apply at once, exactly as sent, and stay even if the write
  // below fails; the port waits for the next restart.
  video_paths_.SetMJPEG(mjpeg);
  video_paths_.SetJPEG(jpeg);
  if (!SaveSettings({*port, mjpeg, jpeg}))
    return SendAdminError(pages_, res, Text::SettingsSaveFailed);
  Logger().Debug(Ru(Text::SettingsSaved));
  res.Redirect(std::string(kSettingsPage));
}

}  // namespace lumotra
