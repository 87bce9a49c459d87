// Pure pieces of the daily rolling file appender: file name pattern
// expansion, the size limit option, the root folder option. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/log_pattern.h"

namespace lumotra {

inline constexpr std::string_view kDefaultLogFileNamePattern =
    "%d{yyyymmdd}\\%m_%d{yyyymmdd}_%i{4}.log";
inline constexpr uint64_t kDefaultLogFileSize = 10485760;

// Expands a file name pattern: %d{format} is the date-time in that format
// (each "w" of the result becomes the ISO week number), %m the host name,
// %i{n} the index with at least n digits (bare %i: no padding); any other
// character after "%" stands for itself. "\" becomes "/". A pattern without
// "%i" gets ".%i" appended.
std::string ExpandLogFileName(std::string_view pattern, const TLocalTime& t, std::string_view host,
                              int index);

// "10000KB" = 10240000; suffixes KB, MB, GB (capitals); no suffix: bytes;
// 0 gives the default. Anything else: nullopt.
std::optional<uint64_t> ParseLogFileSize(std::string_view text);

// The root folder option as a path without trailing separator: "\" becomes
// "/", empty means `home` + "Logs", a relative path is taken from `home`
// (which ends with "/").
std::string LogRootFolder(std::string_view option, std::string_view home);

// The host's network name, at most 15 characters (empty when unknown).
std::string LogHostName();

}  // namespace lumotra
