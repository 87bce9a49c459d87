/*
 * Splits configuration text into an ordered list of keys and values, then walks that list once to
 * keep, divert or drop each pair. Parsing settles repeated keys first, so translation can treat
 * pairs one at a time. Level names are resolved through LevelFromName, and the output carries
 * their decimal numbers instead. The functions share nothing but constants.
 */
#include "app/log_config.h"

#include <algorithm>

#include "app/log_levels.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

constexpr std::string_view kDefaultText =
    "log4d.configDebug=true\r\n"
    "log4d.threshold=all\r\n"
    "log4d.loggerFactory=TLogDefaultLoggerFactory\r\n"
    "log4d.rootLogger=all,console,rollingfile\r\n"
    "log4d.appender.console=TLogColoredConsoleAppender\r\n"
    "log4d.appender.console.layout=TLogPatternLayout\r\n"
    "log4d.appender.console.layout.pattern=[%-5P] (%d):{%-15T} [%p] %m%n\r\n"
    "log4d.appender.console.layout.dateFormat=mm\"/\"dd hh:nn:ss.zzz\r\n"
    "log4d.appender.rollingfile=TDailyRollingFileAppender\r\n"
    "log4d.appender.rollingfile.fileNamePattern=%d{yyyymmdd}\\%m_LM_01_%d{yyyymmdd}_%i{4}.txt\r\n"
    "log4d.appender.rollingfile.maxFileSize=10000KB\r\n"
    "log4d.appender.rollingfile.layout=TLogPatternLayout\r\n"
    "log4d.appender.rollingfile.layout.pattern=[%-5P] (%d):{%-15T} [%p] %m%n\r\n"
    "log4d.appender.rollingfile.layout.dateFormat=mm\"/\"dd hh:nn:ss.zzz";

constexpr std::string_view kOurPrefix = "log4d.";
constexpr std::string_view kFrameworkPrefix = "log4cplus.";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The size check comes first, so a key shorter than the prefix fails before the heads are
// compared.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Cp1251EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// A level name becomes its number; anything else stays as written.
std::string LevelValue(std::string_view value) {
  value = Trim(value);
  // Text that names no level, such as a decimal number, comes back trimmed but otherwise
  // unchanged, and no problem is recorded for it.
  if (auto level = LevelFromName(value)) return std::to_string(*level);
  return std::string(value);
}

// "level, appender, appender…": the level (first item) as a number.
std::string LoggerValue(std::string_view value) {
  // Without a comma, find gives npos and the whole value is taken as the level. With "all,console"
  // the level is "all", and ",console" is appended untouched, comma included.
  const size_t comma = value.find(',');
  std::string out = LevelValue(value.substr(0, comma));
  if (comma != std::string_view::npos) out += value.substr(comma);
  return out;
}

bool IsTrue(std::string_view value) { return Cp1251EqualsNoCase(Trim(value), "true"); }

}  // namespace

std::string_view DefaultLogConfigText() { return kDefaultText; }

TPropertyList ParseLogProperties(std::string_view text) {
  TPropertyList out;
  size_t pos = 0;
  // With "<=" a text that ends in a line break gets one last pass over an empty line; then pos
  // passes the size and the loop ends. CR LF counts as two breaks, and the empty line between them
  // is skipped below.
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == '!') continue;
    // The first "=" splits the line, so a value may itself contain "=".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(Trim(line.substr(0, eq)));
    std::string value(Trim(line.substr(eq + 1)));
    if (key.empty()) continue;
    // Keys are compared with case. A repeated key keeps its first position in the list and takes
    // the later value.
    auto same = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == key; });
    if (same != out.end())
      same->second = std::move(value);
    else
      out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

TLogFrameworkConfig TranslateLogProperties(const TPropertyList& properties) {
  TLogFrameworkConfig config;
  for (const auto& [raw_key, value] : properties) {
    std::string key = raw_key;
    // The prefix matches in any case and is replaced by the lower-case framework one. Keys already
    // written with "log4cplus." skip this step and go through the same rules below.
    if (StartsWithNoCase(key, kOurPrefix))
      key = std::string(kFrameworkPrefix) + key.substr(kOurPrefix.size());
    if (!StartsWithNoCase(key, kFrameworkPrefix)) {
      config.properties.emplace_back(key, value);
      continue;
    }
    const std::string rest = key.substr(kFrameworkPrefix.size());
    // The threshold leaves the property list for its own field. An unknown name adds a problem and
    // leaves the field as it was.
    if (Cp1251EqualsNoCase(rest, "threshold")) {
      if (auto level = LevelFromName(Trim(value)))
        config.threshold = *level;
      else
        config.problems.push_back("Unknown threshold: " + value);
      continue;
    }
    if (Cp1251EqualsNoCase(rest, "loggerFactory")) continue;
    if (Cp1251EqualsNoCase(rest, "configDebug")) {
      config.config_debug = IsTrue(value);
      continue;
    }
    if (Cp1251EqualsNoCase(rest, "rootLogger")) {
      // Set even when the value is empty: it records that the key was present, not that it was
      // usable.
      config.has_root_logger = true;
      config.properties.emplace_back(std::string(kFrameworkPrefix) + "rootLogger",
                                     LoggerValue(value));
      continue;
    }
    if (StartsWithNoCase(rest, "logger.")) {
      config.properties.emplace_back(key, LoggerValue(value));
      continue;
    }
    // appender.NAME.threshold: the framework's option is "Threshold".
    if (StartsWithNoCase(rest, "appender.")) {
      // For "appender.console.threshold" the last dot is at 16, past the one at 8 that ends
      // "appender.". The count of two dots keeps out deeper keys such as
      // "appender.console.layout.threshold", which pass on unchanged.
      const size_t dot = rest.rfind('.');
      if (dot > std::string_view("appender.").size() - 1 &&
          Cp1251EqualsNoCase(std::string_view(rest).substr(dot + 1), "threshold") &&
          std::count(rest.begin(), rest.end(), '.') == 2) {
        config.properties.emplace_back(
            std::string(kFrameworkPrefix) + rest.substr(0, dot) + ".Threshold", LevelValue(value));
        continue;
      }
    }
    config.properties.emplace_back(key, value);
  }
  return config;
}

}  // namespace lumotra
