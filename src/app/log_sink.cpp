// The application logger's lines go to the root logger of the logging
// framework, converted to UTF-8.
#include "app/log_sink.h"

#include <log4cplus/logger.h>
#include <log4cplus/thread/threads.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/log.h"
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

void FrameworkSink(int level, std::string_view line) noexcept {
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

void InstallFrameworkLogSink() { SetLogSink(&FrameworkSink); }

}  // namespace lumotra
