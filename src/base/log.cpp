#include "base/log.h"

#include <atomic>

namespace lumotra {
namespace {

std::atomic<TLogSink> g_sink{nullptr};

void Emit(int level, std::string_view line) noexcept {
  if (TLogSink sink = g_sink.load(std::memory_order_acquire)) sink(level, line);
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

void SetLogSink(TLogSink sink) { g_sink.store(sink, std::memory_order_release); }

}  // namespace lumotra
