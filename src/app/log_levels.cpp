/*
 * Keeps one table of levels and answers lookups by number or by name from it. Two adapter
 * functions expose the same table to log4cplus once RegisterLogLevels has pushed them into its
 * level manager. Numbers must match a row exactly; there is no rounding to the nearest level.
 */
#include "app/log_levels.h"

#include <log4cplus/loglevel.h>

#include <charconv>
#include <mutex>
#include <string>

#include "text/cp1251.h"

namespace lumotra {
namespace {

struct TLevelRow {
  int number;
  std::string_view name;       // in log lines
  std::string_view long_name;  // in configuration texts
  std::string_view colour;
};

// Colours: dark grey, bright white, bright green, yellow, bright red, bright magenta.
constexpr TLevelRow kLevels[] = {
    {log_level::kAll, "ALL", "all", ""},
    {log_level::kTrace, "TRC", "trace", "\x1b[90m"},
    {log_level::kDebug, "DBG", "debug", "\x1b[97m"},
    {log_level::kInfo, "INF", "info", "\x1b[92m"},
    {log_level::kWarn, "WRN", "warn", "\x1b[33m"},
    {log_level::kError, "ERR", "error", "\x1b[91m"},
    {log_level::kFatal, "FTL", "fatal", "\x1b[95m"},
    {log_level::kOff, "OFF", "off", ""},
};

const TLevelRow* Find(int level) {
  for (const auto& row : kLevels)
    if (row.number == level) return &row;
  return nullptr;
}

// Returns a reference, so the strings must outlive the call. The names are built once on first use
// and never deleted, which keeps them valid even while static objects are destroyed at exit.
const log4cplus::tstring& ToStringMethod(log4cplus::LogLevel level) {
  static const log4cplus::tstring empty;
  static const auto* names = [] {
    auto* m = new std::string[std::size(kLevels)];
    for (size_t i = 0; i < std::size(kLevels); ++i) m[i] = std::string(kLevels[i].name);
    return m;
  }();
  for (size_t i = 0; i < std::size(kLevels); ++i)
    if (kLevels[i].number == level) return names[i];
  return empty;
}

// The framework tries its own names first ("ALL" and "TRACE" would become 0,
// "OFF" 60000), so our configuration hands it levels as decimal numbers.
log4cplus::LogLevel FromStringMethod(const log4cplus::tstring& text) {
  int value = 0;
  // The whole text must be a number, so "100x" goes on to the name lookup. The not-set value is
  // refused here because it is also the answer for failure.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size() &&
      value != log4cplus::NOT_SET_LOG_LEVEL)
    return value;
  if (auto level = LevelFromName(text)) return *level;
  return log4cplus::NOT_SET_LOG_LEVEL;
}

}  // namespace

std::string_view LevelName(int level) {
  const TLevelRow* row = Find(level);
  return row ? row->name : std::string_view();
}

std::optional<int> LevelFromName(std::string_view name) {
  // Either form matches, so "warn" and "WRN" give the same number. The text is not trimmed here;
  // callers do that.
  for (const auto& row : kLevels)
    if (Cp1251EqualsNoCase(name, row.long_name) || Cp1251EqualsNoCase(name, row.name))
      return row.number;
  return std::nullopt;
}

std::string_view LevelColour(int level) {
  const TLevelRow* row = Find(level);
  return row ? row->colour : std::string_view();
}

void RegisterLogLevels() {
  // Each push adds another method to the manager, so repeated calls must not reach it.
  static std::once_flag once;
  std::call_once(once, [] {
    auto& manager = log4cplus::getLogLevelManager();
    manager.pushToStringMethod(ToStringMethod);
    manager.pushFromStringMethod(FromStringMethod);
  });
}

}  // namespace lumotra
