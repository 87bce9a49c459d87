// Minimal logger until the logging set-up lands: forwards to log4cplus's root logger.
#include "app/log.h"

#include <log4cplus/logger.h>

#include <string>

namespace lumotra {
namespace {
void Emit(log4cplus::LogLevel level, std::string_view line) {
  auto root = log4cplus::Logger::getRoot();
  if (root.isEnabledFor(level)) root.forcedLog(level, std::string(line));
}
}  // namespace

void TLogger::Trace(std::string_view l) { Emit(log4cplus::TRACE_LOG_LEVEL, l); }
void TLogger::Debug(std::string_view l) { Emit(log4cplus::DEBUG_LOG_LEVEL, l); }
void TLogger::Info(std::string_view l) { Emit(log4cplus::INFO_LOG_LEVEL, l); }
void TLogger::Warn(std::string_view l) { Emit(log4cplus::WARN_LOG_LEVEL, l); }
void TLogger::Error(std::string_view l) { Emit(log4cplus::ERROR_LOG_LEVEL, l); }
void TLogger::Fatal(std::string_view l) { Emit(log4cplus::FATAL_LOG_LEVEL, l); }

TLogger& Logger() {
  static TLogger logger;
  return logger;
}

}  // namespace lumotra
