/*
 * Renders log lines and date-times from small pattern languages. ToLocalTime first breaks a clock
 * value into fields; FormatDateTime then turns those fields into text, and FormatLogLine calls it
 * for "%d" before padding the result like other fields. Week numbers take a separate path through
 * day counts, which avoids special cases at the turn of the year. Both formatters scan once from
 * left to right and copy what they do not recognise.
 */
#include "app/log_pattern.h"

#include <time.h>

#include <cctype>
#include <cstdio>

namespace lumotra {
namespace {

constexpr const char* kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthLong[] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};
constexpr const char* kDayShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kDayLong[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};

void AppendNumber(std::string& out, long long value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", digits, value);
  out += buf;
}

// Counts how often `c` repeats from `pos` (case-insensitive).
size_t RunLength(std::string_view s, size_t pos, char c) {
  // Only the text is lowered, so c must already be lower case or nothing matches.
  size_t n = 0;
  while (pos + n < s.size() && std::tolower(static_cast<unsigned char>(s[pos + n])) == c) ++n;
  return n;
}

// Pads or cuts `value` as a printf "%-W.Ps" would.
void AppendField(std::string& out, std::string_view value, bool left, int width, int precision) {
  // Cutting comes before padding, as the width applies to the shortened text. A negative precision
  // means no limit. "main" under "%-15T" gets 11 spaces after it; a longer name without a
  // precision is written whole.
  if (precision >= 0 && value.size() > static_cast<size_t>(precision))
    value = value.substr(0, precision);
  size_t pad = width > 0 && value.size() < static_cast<size_t>(width) ? width - value.size() : 0;
  if (!left) out.append(pad, ' ');
  out += value;
  if (left) out.append(pad, ' ');
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d) {
  // January and February count as months of the previous year, so the leap day falls at the end of
  // the counted year. For 1970-01-01 this gives year 1969, era 4, day 306 of the year and day
  // 135080 of the era; 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted first to round down.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

TLocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ms / 1000);
  long long rem = ms % 1000;
  // The remainder is negative for times before 1970. One millisecond before the epoch becomes
  // second -1 with 999 milliseconds, which keeps the millisecond field within 0 to 999.
  if (rem < 0) {
    rem += 1000;
    --secs;
  }
  struct tm tm {};
  // Uses the process's time zone and, unlike localtime, writes to the caller's own struct, so
  // threads do not share a result.
  localtime_r(&secs, &tm);
  TLocalTime lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.millisecond = static_cast<int>(rem);
  lt.day_of_week = tm.tm_wday;
  return lt;
}

int IsoWeekNumber(const TLocalTime& t) {
  const long long days = DaysFromCivil(t.year, t.month, t.day);
  // Day 0 was a Thursday, hence the 3. The second modulo keeps the result in 0 to 6 for days
  // before 1970.
  const int iso_weekday = static_cast<int>(((days + 3) % 7 + 7) % 7);  // 0 = Monday
  const long long thursday = days - iso_weekday + 3;                   // decides the year
  // The Thursday's year: find it by comparing with 1 January of candidate years.
  int year = t.year + 1;
  while (DaysFromCivil(year, 1, 1) > thursday) --year;
  // Counts whole weeks from 1 January of the Thursday's year. For 2021-01-01, a Friday, the
  // Thursday is 2020-12-31, 365 days after 1 January 2020: 365 / 7 + 1 = 53. The search starts a
  // year ahead because 2024-12-30 already belongs to week 1 of 2025.
  return static_cast<int>((thursday - DaysFromCivil(year, 1, 1)) / 7 + 1);
}

std::string FormatDateTime(std::string_view format, const TLocalTime& t) {
  std::string out;
  bool after_hour = false;  // "m" right after an hour means minutes
  size_t i = 0;
  while (i < format.size()) {
    const char raw = format[i];
    if (raw == '"' || raw == '\'') {
      // Quoted text is copied without its quotes; an unclosed quote runs to the end of the format.
      // after_hour is left alone, so a quoted separator between hour and minute does not turn "mm"
      // into the month.
      size_t end = format.find(raw, i + 1);
      if (end == std::string_view::npos) end = format.size();
      out += format.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    const size_t n = RunLength(format, i, c);
    switch (c) {
      case 'y':
        if (n <= 2)
          AppendNumber(out, t.year % 100, 2);
        else
          AppendNumber(out, t.year, 4);
        after_hour = false;
        break;
      case 'm':
        // In "hh:mm" the colon leaves after_hour set, so "mm" gives minutes; in "mm hh" it gives
        // the month. Three or more letters give a month name even after an hour, and that lookup
        // needs month in 1 to 12.
        if (after_hour && n <= 2)
          AppendNumber(out, t.minute, static_cast<int>(n));
        else if (n <= 2)
          AppendNumber(out, t.month, static_cast<int>(n));
        else
          out += (n == 3 ? kMonthShort : kMonthLong)[t.month - 1];
        after_hour = false;
        break;
      case 'd':
        if (n <= 2)
          AppendNumber(out, t.day, static_cast<int>(n));
        else
          out += (n == 3 ? kDayShort : kDayLong)[t.day_of_week % 7];
        after_hour = false;
        break;
      case 'h':
        AppendNumber(out, t.hour, n >= 2 ? 2 : 1);
        after_hour = true;
        break;
      case 'n':
        AppendNumber(out, t.minute, n >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 's':
        AppendNumber(out, t.second, n >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 'z':
        // The width is a minimum: 7 ms is "007" with "zzz" but "7" with "z", while 123 ms is "123"
        // in both.
        AppendNumber(out, t.millisecond, n >= 3 ? 3 : 1);
        after_hour = false;
        break;
      default:
        // Copied from the format itself, so the original case is kept, and after_hour survives
        // separators.
        out += format.substr(i, n);
        break;
    }
    i += n;
  }
  return out;
}

std::string FormatLogLine(std::string_view pattern, std::string_view date_format,
                          const TLogLineFields& f) {
  std::string out;
  out.reserve(pattern.size() + f.message.size() + 48);
  size_t i = 0;
  while (i < pattern.size()) {
    // A "%" that ends the pattern has no conversion and is copied as it is.
    if (pattern[i] != '%' || i + 1 >= pattern.size()) {
      out += pattern[i++];
      continue;
    }
    size_t j = i + 1;
    bool left = false;
    // Of these flags "-" alone has an effect. A leading "0" is consumed here, so "%05P" pads with
    // spaces, not zeros.
    while (j < pattern.size() && (pattern[j] == '-' || pattern[j] == '+' || pattern[j] == ' ' ||
                                  pattern[j] == '#' || pattern[j] == '0')) {
      if (pattern[j] == '-') left = true;
      ++j;
    }
    int width = 0;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])))
      width = width * 10 + (pattern[j++] - '0');
    int precision = -1;
    // A dot without digits means precision 0, which cuts the field to nothing.
    if (j < pattern.size() && pattern[j] == '.') {
      precision = 0;
      ++j;
      while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])))
        precision = precision * 10 + (pattern[j++] - '0');
    }
    if (j >= pattern.size()) {  // a dangling conversion is copied as written
      out += pattern.substr(i);
      break;
    }
    const char conv = pattern[j++];
    switch (conv) {
      case 'P':
        AppendField(out, std::to_string(f.level), left, width, precision);
        break;
      case 'p':
        // A level without a name is shown by its number, so the field is not left blank.
        AppendField(out, f.level_name.empty() ? std::to_string(f.level) : std::string(f.level_name),
                    left, width, precision);
        break;
      case 'd': {
        std::string_view fmt = date_format;
        if (j < pattern.size() && pattern[j] == '{') {
          const size_t close = pattern.find('}', j);
          // A format in braces replaces date_format for this conversion. Without a closing brace
          // date_format is used, and the brace text is copied as literal text afterwards.
          if (close != std::string_view::npos) {
            fmt = pattern.substr(j + 1, close - j - 1);
            j = close + 1;
          }
        }
        AppendField(out, FormatDateTime(fmt, f.time), left, width, precision);
        break;
      }
      case 'T':
      case 't':
        AppendField(out, f.thread, left, width, precision);
        break;
      case 'm':
        AppendField(out, f.message, left, width, precision);
        break;
      case 'c':
        AppendField(out, f.logger, left, width, precision);
        break;
      case 'r':
        AppendField(out, std::to_string(f.elapsed_ms), left, width, precision);
        break;
      case 'n':
        // Width and precision are ignored for the line break.
        out += "\r\n";
        break;
      default:
        // An unknown conversion yields its own letter without flags or width, which is also how
        // "%%" gives "%".
        out += conv;
        break;
    }
    i = j;
  }
  return out;
}

}  // namespace lumotra
