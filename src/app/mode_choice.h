// Which hosting mode a run takes. Pure apart from the injected question; any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumotra {

enum class THostingMode { Service, Foreground };

// Service mode when the service mode is offered on this host and either an
// install/uninstall switch is present or the service is installed. Asked in
// that order: `service_installed` is called only when the first holds and no
// switch is present.
THostingMode ChooseHostingMode(bool service_mode_available, const std::vector<std::string>& args,
                               const std::function<bool()>& service_installed);

}  // namespace lumotra
