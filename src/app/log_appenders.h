// Our layout and appenders, registered in the logging framework's factories
// under the class names the configuration uses. The framework serialises the
// calls on each appender with the appender's own lock; lines come from any thread.
#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/layout.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "app/log_pattern.h"

namespace lumotra {

// "TLogPatternLayout": options "pattern" and "dateFormat" (see log_pattern.h).
class TLogPatternLayout : public log4cplus::Layout {
 public:
  explicit TLogPatternLayout(const log4cplus::helpers::Properties& properties);
  void formatAndAppend(log4cplus::tostream& output,
                       const log4cplus::spi::InternalLoggingEvent& event) override;

 private:
  std::string pattern_;
  std::string date_format_;
};

// "TLogColoredConsoleAppender": each line to standard output, in its level's
// colour when standard output is a terminal. Without a standard output the
// line is dropped and "Console is unaccessable" goes to the diagnostic channel.
class TLogColoredConsoleAppender : public log4cplus::Appender {
 public:
  explicit TLogColoredConsoleAppender(const log4cplus::helpers::Properties& properties);
  ~TLogColoredConsoleAppender() override;
  void close() override;

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override;

 private:
  int fd_;  // standard output
  bool missing_;
  bool reported_ = false;
};

// "TDailyRollingFileAppender": options "rootFolder", "fileNamePattern",
// "maxFileSize". The file name is worked out from the event's own time, so a
// test decides the clock by the events it appends. Files are made 0640 in
// folders made 0750 (narrower where the umask says so). A line that cannot be
// written is reported once on standard error; the file stays, and lines are
// dropped unwritten for a second before the next try.
class TDailyRollingFileAppender : public log4cplus::Appender {
 public:
  explicit TDailyRollingFileAppender(const log4cplus::helpers::Properties& properties);
  ~TDailyRollingFileAppender() override;
  void close() override;

  // The "rootFolder" option, applied after configuration.
  void SetRootFolder(const std::string& folder);
  // The full name of the file written last (empty before the first line).
  std::string CurrentFileName() const;

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override;

 private:
  // Opens the lowest free index for `time`, creating folders; writes the
  // "Log location=" line. Throws ELogAppender.
  void OpenNewFile(const TLocalTime& time);
  void CloseFile();
  void WriteAll(const std::string& text);

  std::string root_folder_;
  std::string pattern_;
  uint64_t max_size_;
  std::string host_;
  int fd_ = -1;
  int index_ = 0;
  std::string current_name_;  // full path
  uint64_t count_ = 0;
  std::string last_error_;  // reported once until a line gets through again
  bool torn_ = false;       // a failed write left part of a line in the file
  std::chrono::steady_clock::time_point retry_at_;  // no write is tried before it
  static constexpr std::chrono::seconds kRetryPause{1};
};

// Tells console appenders made from now on that the process was started
// without a standard output (its descriptor now only holds /dev/null).
void SetStandardOutputMissing(bool missing);

// Adds our layout and appenders to the framework's factories. Idempotent.
void RegisterLogFactories();

}  // namespace lumotra
