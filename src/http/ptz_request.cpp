#include "http/ptz_request.h"

#include <array>
#include <utility>

#include "http/request_checks.h"

namespace lumotra {
namespace {

// Command codes a camera understands (see TIPCamera::PTZCommand).
constexpr std::array<std::pair<std::string_view, uint8_t>, 10> kMoves = {{
    {"left", 0}, {"leftstop", 1}, {"right", 2}, {"rightstop", 3}, {"up", 4},
    {"upstop", 5}, {"down", 6}, {"downstop", 7}, {"home", 12}, {"center", 13},
}};
constexpr std::array<std::pair<std::string_view, uint8_t>, 4> kZooms = {{
    {"tele", 8}, {"telestop", 9}, {"wide", 10}, {"widestop", 11},
}};
constexpr uint8_t kMoveTo = 13;
constexpr uint8_t kGotoPreset = 14;

template <size_t N>
std::optional<uint8_t> Lookup(const std::array<std::pair<std::string_view, uint8_t>, N>& table,
                              std::string_view value) {
  for (const auto& [name, code] : table)
    if (name == value) return code;
  return std::nullopt;
}

}  // namespace

std::optional<TPTZRequest> ChoosePTZCommand(const THttpRequest& req) {
  TPTZRequest cmd;
  if (std::string move = req.Param("move"); !move.empty()) {
    auto code = Lookup(kMoves, move);
    if (!code) return std::nullopt;
    cmd.Command = *code;
    if (cmd.Command == kMoveTo) {
      cmd.Arg1 = ParseIntParam(req.Param("x"));
      cmd.Arg2 = ParseIntParam(req.Param("y"));
    }
    return cmd;
  }
  if (std::string preset = req.Param("preset"); !preset.empty()) {
    cmd.Command = kGotoPreset;
    cmd.Arg1 = ParseIntParam(preset);
    return cmd;
  }
  if (std::string zoom = req.Param("zoom"); !zoom.empty()) {
    auto code = Lookup(kZooms, zoom);
    if (!code) return std::nullopt;
    cmd.Command = *code;
    return cmd;
  }
  return std::nullopt;
}

void THTTPServer::HandlePTZ(const THttpRequest& req, THttpResponse&) {
  const int channel = ParseIntParam(req.Param("channel"));
  TChannel* c = Channel(channel);
  if (!c) return;
  {
    ChannelLock lock(*c);
    c->SetLastAccess(c->Now());
  }
  // The cameras must be running before the command reaches them.
  ChannelUseMessage(channel, true);
  std::optional<TPTZRequest> cmd = ChoosePTZCommand(req);
  if (!cmd) return;
  cmd->Channel = channel;
  PTZCommandMessage(*cmd);
}

}  // namespace lumotra
