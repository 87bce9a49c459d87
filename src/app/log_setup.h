// Configuring the application log at process start and closing it at the end.
// Threads: StartLogging before any other thread exists; StopLogging on the
// main thread after the hosting mode has returned.
#pragma once

#include <string>

namespace lumotra {

// The home folder followed by "Logs/".
std::string LogFolder();

// Configures the logging framework from HomeFolder() + "lmlog.props" when that
// file exists, else from the built-in configuration with its file appender
// under LogFolder(); then writes "Log started" at info. Never throws: problems
// go to standard error and the process goes on.
void StartLogging();

// Writes "Log Stopped" at debug.
void StopLogging();

// Configures the framework from a configuration text (our "log4d." keys or
// the framework's own). Used by StartLogging; tests use it on their own texts.
void ConfigureLogging(std::string_view text);

}  // namespace lumotra
