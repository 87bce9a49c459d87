// Pure handling of the logging configuration text: the built-in default,
// the "key=value" properties text, and the translation of our "log4d." keys
// into the keys the logging framework reads. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumotra {

using TPropertyList = std::vector<std::pair<std::string, std::string>>;

// The built-in configuration: 14 lines joined by CR LF, no final line break.
std::string_view DefaultLogConfigText();

// One property per line "key=value", both trimmed; empty lines, lines
// without "=" and comment lines ("#" or "!") are skipped. Later keys win.
TPropertyList ParseLogProperties(std::string_view text);

struct TLogFrameworkConfig {
  TPropertyList properties;      // keys for the framework ("log4cplus.…")
  std::optional<int> threshold;  // from "log4d.threshold"
  bool has_root_logger = false;
  bool config_debug = false;          // "log4d.configDebug=true"
  std::vector<std::string> problems;  // values we could not translate
};

// Rewrites "log4d." keys to "log4cplus.", writes level names in level
// positions (first item of rootLogger and logger.*, appender thresholds) as
// level numbers, and takes out the keys the framework has no use for
// (threshold, loggerFactory, configDebug). Keys of other prefixes pass as
// they are.
TLogFrameworkConfig TranslateLogProperties(const TPropertyList& properties);

}  // namespace lumotra
