/*
 * Recognises a switch by its first character and a case-blind comparison of the rest, keeping no
 * state. InstallSwitchPresent also takes a blank as the mark, ParseSwitches does not, so "
 * install" satisfies the first and lands in unknown in the second.
 */
#include "app/switches.h"

#include <string_view>

#include "text/cp1251.h"

namespace lumotra {
namespace {

bool IsSwitch(std::string_view arg, std::string_view marks, std::string_view name) {
  // Equal sizes mean at least one character, so front() is never reached on an empty argument.
  return arg.size() == name.size() + 1 && marks.find(arg.front()) != std::string_view::npos &&
         Cp1251EqualsNoCase(arg.substr(1), name);
}

// "-name", "/name" or "--name".
bool IsLongSwitch(std::string_view arg, std::string_view name) {
  // Drops one dash: "--help" is compared as "-help".
  if (arg.size() > 2 && arg.substr(0, 2) == "--") arg.remove_prefix(1);
  return IsSwitch(arg, "-/", name);
}

}  // namespace

bool InstallSwitchPresent(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (IsSwitch(arg, "-/ ", "install") || IsSwitch(arg, "-/ ", "uninstall")) return true;
  return false;
}

TSwitches ParseSwitches(const std::vector<std::string>& args) {
  TSwitches s;
  for (const auto& arg : args) {
    if (IsSwitch(arg, "-/", "install"))
      s.install = true;
    else if (IsSwitch(arg, "-/", "uninstall"))
      s.uninstall = true;
    else if (IsSwitch(arg, "-/", "silent"))
      s.silent = true;
    else if (IsLongSwitch(arg, "help") || IsSwitch(arg, "-/", "h") || IsSwitch(arg, "-/", "?"))
      s.help = true;
    else if (IsLongSwitch(arg, "version"))
      s.version = true;
    else
      s.unknown.push_back(arg);
  }
  return s;
}

}  // namespace lumotra
