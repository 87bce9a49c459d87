// Runs a program with arguments (no shell) and collects its output.
// Threads: any; blocks the caller until the program ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumotra {

struct TCommandResult {
  int exit_code = -1;  // -1: it could not be started or was killed
  std::string out;     // standard output
  std::string err;     // standard error, or why it could not be started
};

using TCommandRunner = std::function<TCommandResult(const std::vector<std::string>& argv)>;

// Looks the program up in PATH, as a shell would.
TCommandResult RunCommand(const std::vector<std::string>& argv);

}  // namespace lumotra
