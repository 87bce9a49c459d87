#include "base/log.h"

#include <atomic>
#include <exception>
#include <string>

namespace lumotra {
namespace {

std::atomic<TLogSink> g_sink{nullptr};

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Every line passes here: text from outside (request lines, parameter values,
// user names, header values, camera data) can neither start a line of its own
// nor send a terminal escape sequence.
void Emit(int level, std::string_view line) noexcept {
  TLogSink sink = g_sink.load(std::memory_order_acquire);
  if (!sink) return;
  bool clean = true;
  for (unsigned char c : line) clean = clean && !IsControl(c);
  if (clean) return sink(level, line);
  try {
    sink(level, EscapeControlBytes(line));
  } catch (...) {
    // No memory for the escaped copy: the line is lost, never the caller.
  }
}

}  // namespace

std::string CurrentErrorText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

std::string EscapeControlBytes(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 16);
  for (unsigned char c : text) {
    if (!IsControl(c)) {
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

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
