/*
 * Turns appender options and a local time into concrete file names, sizes and folders. Name
 * expansion scans the pattern from left to right, handing date formats to FormatDateTime and
 * writing the caller's index where the pattern asks for it. Nothing here looks at the disk, so
 * finding a free index is up to the caller.
 */
#include "app/log_file_name.h"

#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>

namespace lumotra {
namespace {

// Reads "{digits}" at `pos`; returns the number and moves `pos` past it.
std::optional<int> ReadBraceNumber(std::string_view s, size_t& pos) {
  // On failure pos does not move, so the caller goes on to copy the brace text as ordinary
  // characters. The limit of 32 keeps the padded index within the caller's 48-byte buffer.
  if (pos >= s.size() || s[pos] != '{') return std::nullopt;
  const size_t close = s.find('}', pos);
  if (close == std::string_view::npos) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(s.data() + pos + 1, s.data() + close, value);
  if (ec != std::errc() || end != s.data() + close || value < 0 || value > 32) return std::nullopt;
  pos = close + 1;
  return value;
}

}  // namespace

std::string ExpandLogFileName(std::string_view pattern, const TLocalTime& t, std::string_view host,
                              int index) {
  std::string full(pattern);
  // Without an index, names for the same date would not differ: "a.log" with index 2 gives
  // "a.log.2".
  if (full.find("%i") == std::string::npos) full += ".%i";
  std::string out;
  size_t i = 0;
  while (i < full.size()) {
    const char c = full[i];
    if (c == '\\') {
      out += '/';
      ++i;
      continue;
    }
    if (c != '%' || i + 1 >= full.size()) {
      out += c;
      ++i;
      continue;
    }
    const char conv = full[i + 1];
    i += 2;
    if (conv == 'd' && i < full.size() && full[i] == '{') {
      // Without a closing brace control falls to the last line of the loop, which writes "d"; the
      // brace text then follows literally.
      const size_t close = full.find('}', i);
      if (close != std::string::npos) {
        std::string date = FormatDateTime(std::string_view(full).substr(i + 1, close - i - 1), t);
        const std::string week = std::to_string(IsoWeekNumber(t));
        // The week goes in after formatting, so a "w" from quoted text is replaced too.
        for (char ch : date) {
          if (ch == 'w')
            out += week;
          else
            out += ch == '\\' ? '/' : ch;
        }
        i = close + 1;
        continue;
      }
    } else if (conv == 'm') {
      out += host;
      continue;
    } else if (conv == 'i') {
      // Width 0 means no padding: index 7 gives "0007" for "%i{4}" and "7" for "%i".
      const int digits = ReadBraceNumber(full, i).value_or(0);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%0*d", digits, index);
      out += buf;
      continue;
    }
    out += conv == '\\' ? '/' : conv;
  }
  return out;
}

std::optional<uint64_t> ParseLogFileSize(std::string_view text) {
  uint64_t factor = 1;
  // A bare "KB" is too short to count as a suffix and then fails as a number.
  if (text.size() > 2) {
    const std::string_view suffix = text.substr(text.size() - 2);
    if (suffix == "KB")
      factor = 1024;
    else if (suffix == "MB")
      factor = 1048576;
    else if (suffix == "GB")
      factor = 1073741824;
    if (factor != 1) text.remove_suffix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value == 0) return kDefaultLogFileSize;
  // Dividing the limit tests for overflow before the product is formed.
  if (value > UINT64_MAX / factor) return std::nullopt;
  return value * factor;
}

std::string LogRootFolder(std::string_view option, std::string_view home) {
  std::string folder(option);
  for (char& c : folder)
    if (c == '\\') c = '/';
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A lone "/" survives the trimming above, so it does not count as empty.
  if (folder.empty()) return std::string(home) + "Logs";
  if (folder.front() != '/') folder = std::string(home) + folder;
  return folder;
}

std::string LogHostName() {
  char buf[256] = {};
  // The last byte stays zero, so the name is terminated even if it was cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string host(buf);
  if (host.size() > 15) host.resize(15);
  return host;
}

}  // namespace lumotra
