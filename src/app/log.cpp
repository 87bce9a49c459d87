// The application logger: the root logger of the logging framework, fed with
// UTF-8 so that every appender (ours or one a user names) writes UTF-8.
#include "app/log.h"

#include <log4cplus/logger.h>
#include <log4cplus/thread/threads.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/log_levels.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

// Threads of this system carry no name: lines show "0x" and the kernel thread id.
void NameThisThread() {
  thread_local bool named = false;
  if (named) return;
  char name[24];
  std::snprintf(name, sizeof name, "0x%08X", static_cast<unsigned>(gettid()));
  log4cplus::thread::setCurrentThreadName(name);
  named = true;
}

void Emit(int level, std::string_view line) noexcept {
  try {
    auto root = log4cplus::Logger::getRoot();
    if (!root.isEnabledFor(level)) return;
    NameThisThread();
    root.forcedLog(level, Cp1251ToUtf8(line));
  } catch (...) {
    // A failed log line never reaches the caller.
  }
}

}  // namespace

void TLogger::Trace(std::string_view l) { Emit(log_level::kTrace, l); }
void TLogger::Debug(std::string_view l) { Emit(log_level::kDebug, l); }
void TLogger::Info(std::string_view l) { Emit(log_level::kInfo, l); }
void TLogger::Warn(std::string_view l) { Emit(log_level::kWarn, l); }
void TLogger::Error(std::string_view l) { Emit(log_level::kError, l); }
void TLogger::Fatal(std::string_view l) { Emit(log_level::kFatal, l); }

TLogger& Logger() {
  static TLogger logger;
  return logger;
}

}  // namespace lumotra
