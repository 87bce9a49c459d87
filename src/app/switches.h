// Command-line switches: -install, -uninstall, -silent, --help, --version. Pure; any thread.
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
  bool help = false;                 // "--help", "-help", "/help", "-h", "-?", "/?"
  bool version = false;              // "--version", "-version", "/version"
  std::vector<std::string> unknown;  // parameters that are none of these
};

// The switches the hosting recognises: "-" or "/" and the name, any case
// (help and version also with "--").
TSwitches ParseSwitches(const std::vector<std::string>& args);

}  // namespace lumotra
