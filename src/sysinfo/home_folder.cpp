#include "sysinfo/home_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lumotra {

std::string HomeFolder() {
  std::string dir;
  if (const char* env = std::getenv("LUMOTRA_HOME"); env && *env) {
    dir = env;
  } else {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
      dir.assign(buf, static_cast<size_t>(n));
      dir.erase(dir.find_last_of('/') + 1);
    } else {
      dir = "./";
    }
  }
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace lumotra
