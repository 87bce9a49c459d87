// Tests that need a program the machine may lack (Chromium, ffmpeg) skip
// visibly when it is missing: GoogleTest reports the skip and CTest lists the
// test as "Skipped". Where everything is installed (CI sets LUMOTRA_NO_SKIP=1)
// a missing program fails the test instead, so nothing skips there unseen.
// Threads: the test thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace lumotra::testing {

// LUMOTRA_NO_SKIP=1 is set.
inline bool SkipsForbidden() {
  const char* v = std::getenv("LUMOTRA_NO_SKIP");
  return v && std::string(v) == "1";
}

// An executable file named `name` in a folder of PATH (or the path itself).
inline bool ProgramInstalled(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// Debian's Chromium and playwright-core installed in `browser_dir`
// (tests/browser, where scripts/test.sh runs npm ci).
inline bool BrowserInstalled(const std::string& browser_dir) {
  return std::filesystem::exists("/usr/bin/chromium") &&
         std::filesystem::exists(browser_dir + "/node_modules/playwright-core");
}

inline constexpr char kNoBrowser[] =
    "Chromium or playwright-core missing (scripts/test.sh installs both)";

}  // namespace lumotra::testing

// Skips the test (fails it where skips are forbidden) unless `condition` holds.
#define LUMOTRA_SKIP_UNLESS(condition, why)                                          \
  do {                                                                               \
    if (!(condition)) {                                                              \
      if (::lumotra::testing::SkipsForbidden()) FAIL() << (why) << " (LUMOTRA_NO_SKIP=1)"; \
      GTEST_SKIP() << (why);                                                         \
    }                                                                                \
  } while (false)
