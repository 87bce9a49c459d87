// The one application logger. Every caller passes one finished line, in
// Windows-1251 like all text inside the program; the layout writes UTF-8.
// Threads: any; lines from different threads never interleave.
#pragma once

#include <string_view>

namespace lumotra {

class TLogger {
 public:
  void Trace(std::string_view line);
  void Debug(std::string_view line);
  void Info(std::string_view line);
  void Warn(std::string_view line);
  void Error(std::string_view line);
  void Fatal(std::string_view line);
};

// The application logger (the root logger of the logging framework).
TLogger& Logger();

}  // namespace lumotra
