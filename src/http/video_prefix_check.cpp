#include "http/video_prefix_check.h"

#include "text/cp1251.h"

namespace lumotra {
namespace {

bool Overlap(std::string_view a, std::string_view b) {
  return a.starts_with(b) || b.starts_with(a);
}

}  // namespace

std::optional<TPrefixProblem> VideoPrefixProblem(std::string_view prefix,
                                                 const std::vector<std::string>& taken) {
  if (!prefix.starts_with('/')) return TPrefixProblem{Text::SettingsPrefixNoSlash, {}};
  if (Cp1251LowerCase(prefix) != prefix) return TPrefixProblem{Text::SettingsPrefixUpperCase, {}};
  if (prefix == "/") return TPrefixProblem{Text::SettingsPrefixRoot, {}};
  for (const std::string& route : taken)
    if (Overlap(prefix, Cp1251LowerCase(route)))
      return TPrefixProblem{Text::SettingsPrefixTaken, route};
  return std::nullopt;
}

bool VideoPrefixesOverlap(std::string_view jpeg, std::string_view mjpeg) {
  return Overlap(jpeg, mjpeg);
}

}  // namespace lumotra
