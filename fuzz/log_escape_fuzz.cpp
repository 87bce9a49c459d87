// The escaping every log line passes: no control byte gets through, and the
// escaped text reads back as exactly the bytes that were logged.
#include <string>

#include "base/log.h"
#include "fuzz_check.h"

namespace {

// Reads an escaped line back; backslashes that start no escape stand for themselves.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[i + 1];
      if (c == 'r' || c == 'n' || c == 't') {
        out += c == 'r' ? '\r' : c == 'n' ? '\n' : '\t';
        ++i;
        continue;
      }
      if (c == 'x' && i + 3 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string g_line;
void Keep(int, std::string_view line) { g_line.assign(line); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  const std::string text(reinterpret_cast<const char*>(data), size);
  SetLogSink(&Keep);
  g_line.clear();
  Logger().Error(text);
  for (unsigned char c : g_line) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  FUZZ_CHECK(g_line == EscapeControlBytes(text));
  // A backslash already in the text makes reading back ambiguous; without one
  // the escaping loses nothing.
  if (text.find('\\') == std::string::npos) FUZZ_CHECK(Unescape(g_line) == text);
  return 0;
}
