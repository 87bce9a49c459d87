#include "app/log_setup.h"

#include <fcntl.h>
#include <log4cplus/configurator.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/log.h"
#include "app/log_appenders.h"
#include "app/log_config.h"
#include "app/log_levels.h"
#include "app/log_sink.h"
#include "sysinfo/home_folder.h"

namespace lumotra {
namespace {

void Diagnostic(const std::string& text) { log4cplus::helpers::getLogLog().error(text); }

// Reads a whole file; on failure returns nullopt and the error text.
std::optional<std::string> ReadFile(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::error_code(errno, std::generic_category()).message();
    return std::nullopt;
  }
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::error_code(errno, std::generic_category()).message();
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// A process started without standard input, output or error would hand those
// descriptor numbers to the next files it opens, and console lines would land
// in them: /dev/null takes their place, and the console appender is told.
void GuardStandardStreams() {
  const bool stdout_missing = fcntl(STDOUT_FILENO, F_GETFL) == -1;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFL) != -1) continue;
    const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
  SetStandardOutputMissing(stdout_missing);
}

void ApplyThreshold(std::optional<int> threshold) {
  auto& hierarchy = log4cplus::Logger::getDefaultHierarchy();
  // The framework disables every level up to and including the given one.
  if (!threshold || *threshold <= log_level::kAll + 1)
    hierarchy.enableAll();
  else
    hierarchy.disable(*threshold - 1);
}

}  // namespace

std::string LogFolder() { return HomeFolder() + "Logs/"; }

void ConfigureLogging(std::string_view text) {
  InstallFrameworkLogSink();
  RegisterLogLevels();
  RegisterLogFactories();
  const TLogFrameworkConfig config = TranslateLogProperties(ParseLogProperties(text));
  for (const auto& problem : config.problems) Diagnostic(problem);
  if (!config.has_root_logger) Diagnostic("Couldn't find root logger information. Is this OK?");
  log4cplus::helpers::Properties properties;
  for (const auto& [key, value] : config.properties) properties.setProperty(key, value);
  log4cplus::PropertyConfigurator configurator(properties);
  configurator.configure();
  ApplyThreshold(config.threshold);
}

void StartLogging() {
  // The framework must stay initialised until the process ends.
  GuardStandardStreams();
  static log4cplus::Initializer initializer;
  try {
    const std::string props_path = HomeFolder() + "lmlog.props";
    struct stat st {};
    if (::stat(props_path.c_str(), &st) == 0) {
      std::string error;
      if (auto text = ReadFile(props_path, error)) {
        ConfigureLogging(*text);
      } else {
        Diagnostic("Couldn't read configuration file \"" + props_path + "\" - " + error);
        Diagnostic("Ignoring configuration file \"" + props_path + "\"");
      }
    } else {
      ConfigureLogging(DefaultLogConfigText());
      auto appender = log4cplus::Logger::getRoot().getAppender("rollingfile");
      if (auto* rolling = dynamic_cast<TDailyRollingFileAppender*>(appender.get()))
        rolling->SetRootFolder(LogFolder());
    }
  } catch (const std::exception& e) {
    Diagnostic(std::string("Logging set-up failed: ") + e.what());
  }
  Logger().Info("Log started");
}

void StopLogging() { Logger().Debug("Log Stopped"); }

}  // namespace lumotra
