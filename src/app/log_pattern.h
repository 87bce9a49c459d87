// Pure formatting of log lines and date-times: the pattern layout's
// conversions and the date format grammar of the configuration
// (yyyy mm dd hh nn ss zzz, quoted literals). Any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace lumotra {

// A broken-down local date-time.
struct TLocalTime {
  int year = 1970, month = 1, day = 1;  // month 1..12
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int day_of_week = 4;  // 0 = Sunday
};

TLocalTime ToLocalTime(std::chrono::system_clock::time_point t);

// Date format letters, matched without regard to case: y (yy: two digits,
// yyyy: four), m/mm month (minutes right after an hour), mmm/mmmm month name,
// d/dd day, ddd/dddd day name, h/hh hour (24-hour), n/nn minutes, s/ss
// seconds, z/zzz milliseconds. Text in double or single quotes is copied
// without its quotes; every other character stands for itself.
std::string FormatDateTime(std::string_view format, const TLocalTime& t);

// The ISO-8601 week number (1..53) of the date.
int IsoWeekNumber(const TLocalTime& t);

// What one log line is made of.
struct TLogLineFields {
  int level = 0;
  std::string_view level_name;  // empty: the level number is shown
  std::string_view message;     // UTF-8
  std::string_view thread;
  std::string_view logger;
  TLocalTime time;
  long long elapsed_ms = 0;  // since the process started
};

// Expands a layout pattern. A conversion is "%", optional flags ("-" pads on
// the right), an optional width, an optional ".precision" (longest output) and
// one letter: P level number, p level name, d date-time (dateFormat, or the
// format in braces after it), T and t thread, m message, c logger, r elapsed
// milliseconds, n CR LF, % itself. Any other letter stands for itself.
std::string FormatLogLine(std::string_view pattern, std::string_view date_format,
                          const TLogLineFields& fields);

}  // namespace lumotra
