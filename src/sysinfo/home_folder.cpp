/*
 * Finds the program's home folder, preferring the environment's choice to the folder part of the
 * path behind /proc/self/exe.
 */
#include "sysinfo/home_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lumotra {

std::string ExecutablePath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return {};  // unreadable or cut short
  return std::string(buf, static_cast<size_t>(n));
}

std::string HomeFolder() {
  std::string dir;
  if (const char* env = std::getenv("LUMOTRA_HOME"); env && *env) {
    dir = env;
  } else {
    // The link holds an absolute path, so a slash is found below: /opt/app/prog becomes /opt/app/.
    dir = ExecutablePath();
    if (dir.empty())
      dir = "./";
    else
      dir.erase(dir.find_last_of('/') + 1);
  }
  // Each branch leaves dir non-empty, which back() requires.
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace lumotra
