// The process's life: logging, mode choice, the service or foreground run.
// Threads: the main thread, which becomes the owner thread.
#pragma once

#include <string>
#include <vector>

#include "app/service_manager.h"

namespace lumotra {

inline constexpr const char* kServiceName = "LumotraService";
inline constexpr const char* kServiceDisplayName = "Lumotra Service";

// The whole run: StartLogging, the mode, StopLogging (also after an error).
// Returns the exit code: 0 after a normal stop.
int RunProcess(const std::vector<std::string>& args);

// Registers the service, then (after-install) starts it and gives it its
// description. Success is a line on standard output unless `silent`;
// failure a line on standard error and exit code 1.
int RunInstall(TServiceManager& manager, const std::string& executable, bool silent);

// (Before-uninstall) stops the service, then removes it; reports like RunInstall.
int RunUninstall(TServiceManager& manager, bool silent);

// Runs the owner loop with the coordinator alive until SIGTERM or SIGINT.
// Tells systemd (when it started the process) that it is ready once the
// coordinator stands and that it is stopping when the signal comes.
int RunOwnerLoop();

}  // namespace lumotra
