#include "metrics_text.h"

#include <cstdlib>
#include <set>

namespace lumotra::testing {

std::optional<std::map<std::string, double>> ParseMetrics(std::string_view text) {
  std::map<std::string, double> samples;
  std::set<std::string, std::less<>> typed;
  if (!text.empty() && text.back() != '\n') return std::nullopt;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    const std::string line(text.substr(0, eol));
    text.remove_prefix(eol + 1);
    if (line.starts_with("# HELP ")) continue;
    if (line.starts_with("# TYPE ")) {
      const size_t space = line.find(' ', 7);
      if (space == std::string::npos) return std::nullopt;
      const std::string type = line.substr(space + 1);
      if (type != "counter" && type != "gauge") return std::nullopt;
      typed.insert(line.substr(7, space - 7));
      continue;
    }
    const size_t value_at = line.rfind(' ');
    if (value_at == std::string::npos || value_at == 0) return std::nullopt;
    const std::string key = line.substr(0, value_at);
    const std::string name = key.substr(0, key.find('{'));
    if (!typed.contains(name)) return std::nullopt;
    if (key.find('{') != std::string::npos && key.back() != '}') return std::nullopt;
    const char* begin = line.c_str() + value_at + 1;
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || *end != '\0') return std::nullopt;
    if (!samples.emplace(key, value).second) return std::nullopt;  // a sample twice
  }
  return samples;
}

}  // namespace lumotra::testing
