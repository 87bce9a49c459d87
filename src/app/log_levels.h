// The log levels: numbers, three-letter names and console colours.
// Pure functions and constants; any thread (RegisterLogLevels once, before logging starts).
#pragma once

#include <optional>
#include <string_view>

#include "base/log.h"

namespace lumotra {

// "ALL", "TRC", "DBG", "INF", "WRN", "ERR", "FTL", "OFF"; empty for another number.
std::string_view LevelName(int level);

// A level named in a configuration text: "all", "trace", "debug", "info",
// "warn", "error", "fatal", "off" (or the three-letter names), any case.
std::optional<int> LevelFromName(std::string_view name);

// The ANSI escape that sets the level's foreground colour; empty for none.
std::string_view LevelColour(int level);

// Teaches the logging framework our level numbers and names, so that level
// values in its configuration (written as decimal numbers, see log_config.h)
// and level names in its own layouts come out right. Idempotent.
void RegisterLogLevels();

}  // namespace lumotra
