// Turns the parameters of a PTZ request into one camera command. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/relay_events.h"
#include "http/http_message.h"

namespace lumotra {

// The command for "move", else "preset", else "zoom" (the first one present,
// i.e. not empty; values compared case-sensitively). Empty when none is present
// or its value is unknown. Channel is left 0 for the caller. A number that does
// not parse ("x", "y", "preset") throws std::invalid_argument.
std::optional<TPTZRequest> ChoosePTZCommand(const THttpRequest& req);

}  // namespace lumotra
