/*
 * Gives log4cplus a line layout, a console appender and a rolling file appender, which its
 * configuration can name once RegisterLogFactories has run. An event reaches append, which has
 * formatEvent run the layout and then writes the bytes with write(2). log4cplus calls append with
 * access_mutex held, and the same lock guards the file state in SetRootFolder and CurrentFileName.
 * Failures are reported to log4cplus's internal log, not to a logger.
 */
#include "app/log_appenders.h"

#include <fcntl.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/spi/factory.h>
#include <log4cplus/spi/loggingevent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "app/log_file_name.h"
#include "app/log_levels.h"
#include "sysinfo/home_folder.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

// A failure inside one of our appenders; the class name shows in the report.
class ELogAppender : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const auto kProcessStart = std::chrono::system_clock::now();
std::atomic<bool> g_stdout_missing{false};

// Option lookup without regard to the case of the key.
std::string Option(const log4cplus::helpers::Properties& props, std::string_view name,
                   std::string fallback = {}) {
  for (const auto& key : props.propertyNames())
    if (Cp1251EqualsNoCase(key, name)) return props.getProperty(key);
  return fallback;
}

bool HasOption(const log4cplus::helpers::Properties& props, std::string_view name) {
  for (const auto& key : props.propertyNames())
    if (Cp1251EqualsNoCase(key, name)) return true;
  return false;
}

// A report sent through a logger could come back to the appender that just failed.
void Report(const std::string& text) { log4cplus::helpers::getLogLog().error(text); }

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Logs name clients, users and cameras: the service's group may read them,
// nobody else. The process's umask may narrow these further.
constexpr mode_t kLogFileMode = 0640;
constexpr mode_t kLogFolderMode = 0750;

// Creates `folder` and the missing folders above it, each kLogFolderMode.
void CreateFolders(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  if (std::filesystem::is_directory(folder, ec) || folder.empty()) return;
  const std::filesystem::path parent = folder.parent_path();
  // Topmost first: with only /a present, /a/b is made before /a/b/c. The inner call also clears
  // the not-found error that is_directory left in ec.
  if (parent != folder) CreateFolders(parent, ec);
  if (ec) return;
  if (::mkdir(folder.c_str(), kLogFolderMode) == 0) return;
  const int err = errno;
  // Another process may have made the folder since the test above; that counts as success as long
  // as it is a directory.
  if (err != EEXIST)
    ec = std::error_code(err, std::generic_category());
  else if (!std::filesystem::is_directory(folder, ec))
    ec = std::make_error_code(std::errc::not_a_directory);
}

}  // namespace

// --- TLogPatternLayout

TLogPatternLayout::TLogPatternLayout(const log4cplus::helpers::Properties& properties)
    : Layout(properties),
      pattern_(Option(properties, "pattern", "%m%n")),
      date_format_(Option(properties, "dateFormat", "yyyy\"-\"mm\"-\"dd hh:nn:ss.zzz")) {}

void TLogPatternLayout::formatAndAppend(log4cplus::tostream& output,
                                        const log4cplus::spi::InternalLoggingEvent& event) {
  TLogLineFields fields;
  fields.level = event.getLogLevel();
  fields.level_name = LevelName(fields.level);
  fields.message = event.getMessage();
  fields.thread = event.getThread();
  fields.logger = event.getLoggerName();
  const std::chrono::system_clock::time_point when = event.getTimestamp();
  fields.time = ToLocalTime(when);
  fields.elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when - kProcessStart).count();
  output << FormatLogLine(pattern_, date_format_, fields);
}

// --- TLogColoredConsoleAppender

TLogColoredConsoleAppender::TLogColoredConsoleAppender(
    const log4cplus::helpers::Properties& properties)
    : Appender(properties),
      fd_(STDOUT_FILENO),
      missing_(g_stdout_missing || fcntl(STDOUT_FILENO, F_GETFL) == -1) {}

// destructorImpl calls the virtual close(), so it must run here, while the object is still of this
// class.
TLogColoredConsoleAppender::~TLogColoredConsoleAppender() { destructorImpl(); }

void TLogColoredConsoleAppender::close() { closed = true; }

void TLogColoredConsoleAppender::append(const log4cplus::spi::InternalLoggingEvent& event) {
  if (missing_) {
    if (!reported_) Report("Console is unaccessable");
    reported_ = true;
    return;
  }
  const std::string& line = formatEvent(event);
  std::string out;
  // Output sent to a file or pipe carries no escape codes.
  const std::string_view colour =
      isatty(fd_) ? LevelColour(event.getLogLevel()) : std::string_view();
  if (!colour.empty()) {
    // The colour ends before the line break, so the terminal's own colours
    // are back for whatever follows.
    std::string_view body = line;
    std::string_view tail;
    // For "abc\r\n" eol is 2, so body is "abc" and tail is "\r\n". A line of nothing but breaks
    // stays whole in body.
    const size_t eol = body.find_last_not_of("\r\n");
    if (eol != std::string_view::npos) {
      tail = body.substr(eol + 1);
      body = body.substr(0, eol + 1);
    }
    out.reserve(line.size() + 16);
    out.append(colour).append(body).append("\x1b[39m").append(tail);
  } else {
    out = line;
  }
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed terminal or pipe: the line is lost, logging goes on
    done += static_cast<size_t>(n);
  }
}

// --- TDailyRollingFileAppender

TDailyRollingFileAppender::TDailyRollingFileAppender(
    const log4cplus::helpers::Properties& properties)
    : Appender(properties),
      root_folder_(LogRootFolder(Option(properties, "rootFolder"), HomeFolder())),
      pattern_(Option(properties, "fileNamePattern", std::string(kDefaultLogFileNamePattern))),
      max_size_(kDefaultLogFileSize),
      host_(LogHostName()) {
  if (HasOption(properties, "maxFileSize")) {
    const std::string text = Option(properties, "maxFileSize");
    if (auto size = ParseLogFileSize(text))
      max_size_ = *size;
    else
      Report("Invalid maxFileSize \"" + text + "\", using 10485760 bytes");
  }
}

TDailyRollingFileAppender::~TDailyRollingFileAppender() {
  destructorImpl();
  // Harmless after close(): CloseFile leaves fd_ at -1, so a second call closes nothing.
  CloseFile();
}

void TDailyRollingFileAppender::close() {
  CloseFile();
  closed = true;
}

// If the root changes, the next event's expanded name differs from current_name_, and append opens
// a file under the new root.
void TDailyRollingFileAppender::SetRootFolder(const std::string& folder) {
  log4cplus::thread::MutexGuard guard(access_mutex);
  root_folder_ = LogRootFolder(folder, HomeFolder());
}

std::string TDailyRollingFileAppender::CurrentFileName() const {
  log4cplus::thread::MutexGuard guard(access_mutex);
  return current_name_;
}

// count_ and torn_ describe the open file, so they are reset with it; current_name_ and index_
// stay as they were.
void TDailyRollingFileAppender::CloseFile() {
  torn_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  count_ = 0;
}

// Writes on from where a partial write stopped. If 40 bytes of a 100-byte line go out before an
// error, count_ grows by 40, so the size check stays true to the file, and torn_ tells append that
// a cut line needs ending.
void TDailyRollingFileAppender::WriteAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      count_ += done;
      torn_ = torn_ || done > 0;
      throw ELogAppender("Cannot write to \"" + current_name_ + "\": " + ErrnoText(err));
    }
    done += static_cast<size_t>(n);
  }
  count_ += text.size();
}

// The old file is let go first: when no new one can be created, fd_ stays -1 and the next attempt
// comes back here.
void TDailyRollingFileAppender::OpenNewFile(const TLocalTime& time) {
  CloseFile();
  current_name_.clear();
  // The index is the lowest free one; O_EXCL keeps two processes from sharing a file.
  for (int index = 1; index < 1000000; ++index) {
    const std::string name = root_folder_ + "/" + ExpandLogFileName(pattern_, time, host_, index);
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) continue;
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    if (!parent.empty()) CreateFolders(parent, ec);
    if (ec) throw ELogAppender("Cannot create folder \"" + parent.string() + "\": " + ec.message());
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, kLogFileMode);
    // Another process took the name between the exists test and the open, so the next index is
    // tried.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) throw ELogAppender("Cannot create \"" + name + "\": " + ErrnoText(errno));
    fd_ = fd;
    index_ = index;
    current_name_ = name;
    // Written after fd_, index_ and current_name_ are set: if this write fails, the new file stays
    // current and the next attempt goes on in it instead of creating another.
    WriteAll("Log location=\"" + name + "\"\r\n");
    return;
  }
  throw ELogAppender("No free log file index under \"" + root_folder_ + "\"");
}

// A failed line (full disk, missing folder) keeps the current file and pauses
// the appender for kRetryPause: the lines in between are dropped unwritten, so
// a full disk costs neither a new file nor a system call per line.
void TDailyRollingFileAppender::append(const log4cplus::spi::InternalLoggingEvent& event) {
  // The steady clock keeps a change of the system time from stretching or cutting the pause.
  const auto now = std::chrono::steady_clock::now();
  if (now < retry_at_) return;
  try {
    const std::string& line = formatEvent(event);
    const TLocalTime time = ToLocalTime(event.getTimestamp());
    // The name is expanded again with the index in use, so it differs only when something else in
    // it changed, such as a date in the pattern or the root folder.
    if (fd_ < 0 ||
        root_folder_ + "/" + ExpandLogFileName(pattern_, time, host_, index_) != current_name_) {
      OpenNewFile(time);
    } else if (count_ + line.size() > max_size_) {
      // With a limit of 100 and 90 bytes written, a line of 10 still fits and one of 11 opens a
      // new file. A line longer than the limit is not split: it goes whole into a fresh file.
      OpenNewFile(time);
    }
    // Tested after the roll, because opening a new file resets torn_ and a fresh file needs no
    // extra break. The flag falls only once the break is written, so a failed break is tried
    // again.
    if (torn_) {
      WriteAll("\r\n");  // the line cut short by the failure ends here
      torn_ = false;
    }
    WriteAll(line);
    if (!last_error_.empty()) Report("Appender=" + getName() + " writes again");
    last_error_.clear();
  } catch (const std::exception& e) {
    retry_at_ = now + kRetryPause;
    const std::string report = "Appender=" + getName() + " ELogAppender " + e.what() +
                               " (lines are dropped; trying again every second)";
    // A failure that repeats with the same text is reported once; a different one is reported
    // anew. A successful line clears last_error_, so a later relapse shows again.
    if (report != last_error_) Report(report);
    last_error_ = report;
  }
}

// Console appenders read the flag only in their constructor, so this must be called before the
// configuration creates them; existing ones do not notice.
void SetStandardOutputMissing(bool missing) { g_stdout_missing = missing; }

// --- Factories

namespace {

template <typename Product, typename Base>
void Put(log4cplus::spi::FactoryRegistry<Base>& registry, const char* name) {
  registry.put(std::make_unique<log4cplus::spi::FactoryTempl<Product, Base>>(name));
}

}  // namespace

// Must run before a configuration naming these classes is read, or log4cplus finds no factory for
// them. Repeated calls do nothing. The strings are the names configurations use, so changing one
// breaks those that hold it.
void RegisterLogFactories() {
  static std::once_flag once;
  std::call_once(once, [] {
    Put<TLogPatternLayout>(log4cplus::spi::getLayoutFactoryRegistry(), "TLogPatternLayout");
    Put<TLogColoredConsoleAppender>(log4cplus::spi::getAppenderFactoryRegistry(),
                                    "TLogColoredConsoleAppender");
    Put<TDailyRollingFileAppender>(log4cplus::spi::getAppenderFactoryRegistry(),
                                   "TDailyRollingFileAppender");
  });
}

}  // namespace lumotra
