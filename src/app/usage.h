// What `lumotra --help` and `lumotra --version` print. Pure; any thread.
#pragma once

#include <string>

namespace lumotra {

// The switches, the environment variables and the home folder's layout.
std::string UsageText();

// "lumotra " and the version compiled in.
std::string VersionText();

}  // namespace lumotra
