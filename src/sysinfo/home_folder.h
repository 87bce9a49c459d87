// The program's home folder: DB/, www/, Logs/ and lmlog.props live there.
// Any thread.
#pragma once

#include <string>

namespace lumotra {

// The running executable's full path; empty when it cannot be read.
std::string ExecutablePath();

// The folder named by the environment variable LUMOTRA_HOME, else the folder
// of the running executable; always ends with "/".
std::string HomeFolder();

}  // namespace lumotra
