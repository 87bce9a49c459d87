/*
 * Three returns in a fixed order decide the mode, so a host without service mode runs in the
 * foreground even when an install switch is given.
 */
#include "app/mode_choice.h"

#include "app/switches.h"

namespace lumotra {

THostingMode ChooseHostingMode(bool service_mode_available, const std::vector<std::string>& args,
                               const std::function<bool()>& service_installed) {
  if (!service_mode_available) return THostingMode::Foreground;
  if (InstallSwitchPresent(args)) return THostingMode::Service;
  return service_installed() ? THostingMode::Service : THostingMode::Foreground;
}

}  // namespace lumotra
