/*
 * Picks one camera command from the request parameters. The tables turn words into command codes
 * through Lookup, and ChoosePTZCommand tries the parameters in a fixed order, returning at the
 * first that is not empty, so later ones are not even read.
 */
#include "http/ptz_request.h"

#include <array>
#include <utility>

#include "base/cam_commands.h"
#include "http/request_checks.h"

namespace lumotra {
namespace {

// The words of the "move" and "zoom" parameters and the commands they send.
constexpr std::array<std::pair<std::string_view, uint8_t>, 10> kMoves = {{
    {"left", kPTZLeft}, {"leftstop", kPTZLeftStop}, {"right", kPTZRight}, {"rightstop", kPTZRightStop},
    {"up", kPTZUp}, {"upstop", kPTZUpStop}, {"down", kPTZDown}, {"downstop", kPTZDownStop},
    {"home", kPTZHome}, {"center", kPTZMoveTo},
}};
constexpr std::array<std::pair<std::string_view, uint8_t>, 4> kZooms = {{
    {"tele", kPTZZoomTele}, {"telestop", kPTZZoomTeleStop}, {"wide", kPTZZoomWide}, {"widestop", kPTZZoomWideStop},
}};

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
    // An unknown word ends the choice, so move=foo with preset=3 gives no command.
    if (!code) return std::nullopt;
    cmd.Command = *code;
    // This move needs a target: x=10 and y=-5 become Arg1 10 and Arg2 -5.
    if (cmd.Command == kPTZMoveTo) {
      cmd.Arg1 = ParseIntParam(req.Param("x"));
      cmd.Arg2 = ParseIntParam(req.Param("y"));
    }
    return cmd;
  }
  if (std::string preset = req.Param("preset"); !preset.empty()) {
    cmd.Command = kPTZGotoPreset;
    // Text that is no number throws here, unlike an unknown word, which gives nullopt.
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

}  // namespace lumotra
