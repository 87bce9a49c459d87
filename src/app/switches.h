// Command-line switches: -install, -uninstall, -silent. Pure; any thread.
#pragma once

#include <string>
#include <vector>

namespace lumotra {

// True when some parameter is a switch mark ("-", "/" or a blank) followed by
// "install" or "uninstall", letters in any case. Decides the service mode.
bool InstallSwitchPresent(const std::vector<std::string>& args);

struct TSwitches {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
  std::vector<std::string> unknown;  // parameters that are none of the three
};

// The switches the hosting recognises: "-" or "/" and the name, any case.
TSwitches ParseSwitches(const std::vector<std::string>& args);

}  // namespace lumotra
