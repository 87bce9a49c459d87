// The one application logger. Every caller passes one finished line, in
// Windows-1251 like all text inside the program; where the lines go (the
// logging framework, set up by the program) is a sink installed at start.
// Control bytes of a line reach the sink escaped (EscapeControlBytes), so one
// call is always one line, whatever outside text it carries.
// Threads: any; lines from different threads never interleave (the sink's
// promise). SetLogSink: before other threads log, or at any time from a test.
#pragma once

#include <climits>
#include <string>
#include <string_view>

namespace lumotra {

// Level numbers of the log, as configurations and log lines show them.
namespace log_level {
constexpr int kAll = INT_MIN;
constexpr int kTrace = 5000;
constexpr int kDebug = 10000;
constexpr int kInfo = 20000;
constexpr int kWarn = 30000;
constexpr int kError = 40000;
constexpr int kFatal = 50000;
constexpr int kOff = INT_MAX;
}  // namespace log_level

class TLogger {
 public:
  void Trace(std::string_view line);
  void Debug(std::string_view line);
  void Info(std::string_view line);
  void Warn(std::string_view line);
  void Error(std::string_view line);
  void Fatal(std::string_view line);
};

// The application logger.
TLogger& Logger();

// What the exception being handled says (what() of a std::exception, else
// "Unknown error"); call inside a catch block.
std::string CurrentErrorText();

// `text` with every control byte (below 0x20, and 0x7F) written out as a
// backslash sequence: CR, LF and TAB as \r, \n and \t, the others as \x and
// two lower-case hex digits (ESC is \x1b). Other bytes, backslashes included,
// stay as they are.
std::string EscapeControlBytes(std::string_view text);

// Receives every finished line with its level. Must not throw; decides
// itself whether the level is enabled. Without a sink, lines are dropped.
using TLogSink = void (*)(int level, std::string_view line);
void SetLogSink(TLogSink sink);

}  // namespace lumotra
