// Reads a metrics page the way a scraper does, for the tests that check the
// counters move.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumotra::testing {

// Samples keyed by name and labels as written ("lumotra_channel_viewers{channel=\"1\"}").
// nullopt when a line is neither a "# HELP"/"# TYPE" comment nor a sample of
// a family whose TYPE came before it, or when the text does not end with a
// line break.
std::optional<std::map<std::string, double>> ParseMetrics(std::string_view text);

}  // namespace lumotra::testing
