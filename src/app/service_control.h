// Service control operations over a service manager. Each takes a machine
// name (empty: this machine; no other is reachable) and a service name.
// Threads: the thread that runs the install or uninstall hook.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "app/service_manager.h"

namespace lumotra {

using TSleep = std::function<void(std::chrono::milliseconds)>;

// Sleeps for real.
void RealSleep(std::chrono::milliseconds ms);

// The service exists.
bool ServiceInstalled(TServiceManager& manager, const std::string& machine,
                      const std::string& name);

// Starts the service and waits while it reports a pending state whose check
// point does not fall. True when it was last seen running.
bool StartServiceAndWait(TServiceManager& manager, const std::string& machine,
                         const std::string& name, const TSleep& sleep = RealSleep);

// Stops the service and waits likewise. True when it was last seen stopped.
bool StopServiceAndWait(TServiceManager& manager, const std::string& machine,
                        const std::string& name, const TSleep& sleep = RealSleep);

// Stores the description (UTF-8). True when it was stored.
bool SetServiceDescription(TServiceManager& manager, const std::string& machine,
                           const std::string& name, std::string_view description);

}  // namespace lumotra
