/*
 * Builds the one-line description of the Linux system and answers whether systemd runs. Facts
 * reads os-release, uname and the systemd folder on the first call and keeps the result, which the
 * two parameterless functions share. LinuxDescriptionText works on its arguments alone, so it can
 * be tried with any os-release text, and OSDescriptionText converts its UTF-8 result at the end.
 */
#include "sysinfo/os_description.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "text/cp1251.h"

namespace lumotra {
namespace {

std::string ReadTextFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One os-release value with its quotes and backslash escapes taken out.
std::string OsReleaseValue(std::string_view text, std::string_view key) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The "=" must follow the key at once, so NAME matches neither PRETTY_NAME nor a longer key
    // such as NAME_X. The first matching line wins.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
      continue;
    std::string_view raw = line.substr(key.size() + 1);
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ')) raw.remove_suffix(1);
    std::string value;
    char quote = 0;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      quote = raw.front();
      raw.remove_prefix(1);
      // The closing quote is dropped only if it is the same kind as the opening one.
      if (!raw.empty() && raw.back() == quote) raw.remove_suffix(1);
    }
    for (size_t i = 0; i < raw.size(); ++i) {
      // Inside single quotes a backslash is an ordinary character, as in the shell; elsewhere it
      // is dropped and the character after it is kept.
      if (raw[i] == '\\' && quote != '\'' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    return value;
  }
  return {};
}

struct TLinuxFacts {
  std::string os_release;
  std::string kernel_release;
  std::string machine;
  bool systemd = false;
};

// Gathered once; the facts never change while the process runs.
const TLinuxFacts& Facts() {
  // The language runs this initializer once, and other threads arriving meanwhile wait for it, so
  // no lock is needed.
  static const TLinuxFacts facts = [] {
    TLinuxFacts f;
    f.os_release = ReadTextFile("/etc/os-release");
    if (f.os_release.empty()) f.os_release = ReadTextFile("/usr/lib/os-release");
    struct utsname u {};
    if (uname(&u) == 0) {
      f.kernel_release = u.release;
      f.machine = u.machine;
    }
    f.systemd = access("/run/systemd/system", F_OK) == 0;
    return f;
  }();
  return facts;
}

}  // namespace

bool SystemdRunning() { return Facts().systemd; }

std::string OSDescriptionText() {
  const TLinuxFacts& f = Facts();
  // os-release is UTF-8; text inside the program is Windows-1251.
  return Utf8ToCp1251(LinuxDescriptionText(f.os_release, f.kernel_release, f.machine));
}

std::string LinuxDescriptionText(std::string_view os_release, std::string_view kernel_release,
                                 std::string_view machine) {
  // An empty value counts as missing, so the plain NAME and then "Linux" step in. With no
  // os-release text, kernel 6.1.0 and x86_64 this gives "Linux, Linux 6.1.0, x86_64".
  std::string text = OsReleaseValue(os_release, "PRETTY_NAME");
  if (text.empty()) text = OsReleaseValue(os_release, "NAME");
  if (text.empty()) text = "Linux";
  if (!kernel_release.empty()) text += ", Linux " + std::string(kernel_release);
  if (!machine.empty()) text += ", " + std::string(machine);
  return text;
}

}  // namespace lumotra
