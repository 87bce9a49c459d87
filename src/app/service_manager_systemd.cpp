/*
 * Manages a service through the systemctl command and a unit file in one folder. Installing
 * composes the unit text, writes it and then has systemd reload and enable it; changing the
 * description reads the file back, replaces one line and writes it again. A changed or removed
 * unit file is followed by daemon-reload, because systemd works from the copy it has loaded.
 * Failing steps leave their reason in last_error_, where a later failure overwrites it.
 */
#include "app/service_manager_systemd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumotra {
namespace {

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// A value in a unit file: "%" starts a specifier, line breaks end the value.
std::string UnitValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A doubled "%" reads back as one, so "50% off" is stored as "50%% off". A CR LF pair becomes
    // two blanks.
    if (c == '%')
      out += "%%";
    else if (c == '\n' || c == '\r')
      out += ' ';
    else
      out += c;
  }
  return out;
}

// ExecStart's program path, quoted so that blanks, quotes and "$" stay literal.
std::string ExecPath(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    // Quotes and backslashes take a backslash in front, while "%" and "$" are doubled: /opt/a$b 5%
    // becomes "/opt/a$$b 5%%".
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// With Type=notify systemd holds the service in "activating" until the program reports that it is
// ready, so the executable must send that notification or the start fails.
std::string SystemdUnitText(const TServiceConfig& config) {
  return "[Unit]\n"
         "Description=" +
         UnitValue(config.display_name) +
         "\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" +
         ExecPath(config.executable) +
         "\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

// Copies the unit line by line and leaves exactly one Description in [Unit], replacing the first
// and dropping later ones. The same key in other sections is left alone.
std::string WithUnitDescription(std::string_view unit_text, std::string_view description) {
  std::istringstream in{std::string(unit_text)};
  std::string out, line, section;
  bool done = false;
  while (std::getline(in, line)) {
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      // A new header closes [Unit] without a Description having been seen, so it is added just
      // before that header, after any blank lines that ended the section.
      if (section == "[Unit]" && !done) {
        out += "Description=" + UnitValue(description) + "\n";
        done = true;
      }
      section = trimmed;
    } else if (section == "[Unit]" && trimmed.rfind("Description=", 0) == 0) {
      if (done) continue;  // one Description only
      line = "Description=" + UnitValue(description);
      done = true;
    }
    // getline strips the line break, so a last line that had none gains one.
    out += line + "\n";
  }
  if (!done) {
    // Still not done means that either [Unit] was the last section, and the line goes at the end,
    // or there was no [Unit], and one is put in front.
    if (section != "[Unit]")
      out = "[Unit]\nDescription=" + UnitValue(description) + "\n\n" + out;
    else
      out += "Description=" + UnitValue(description) + "\n";
  }
  return out;
}

// Maps systemd's ActiveState word to a service state. A word not listed, an empty one included,
// counts as Stopped. The constant check point of 1 lets a waiting caller go on polling, since it
// never falls while the state is pending.
TServiceStatus SystemdServiceStatus(std::string_view active_state) {
  TServiceStatus s;
  s.wait_hint_ms = TSystemdServiceManager::kPollMs;
  if (active_state == "active" || active_state == "reloading")
    s.state = TServiceState::Running;
  else if (active_state == "activating")
    s.state = TServiceState::StartPending;
  else if (active_state == "deactivating")
    s.state = TServiceState::StopPending;
  else
    s.state = TServiceState::Stopped;  // inactive, failed, maintenance
  // No progress figure: a pending state holds its check point, a settled one drops it.
  s.check_point =
      (s.state == TServiceState::StartPending || s.state == TServiceState::StopPending) ? 1 : 0;
  return s;
}

TSystemdServiceManager::TSystemdServiceManager(std::string unit_folder, TCommandRunner run)
    : unit_folder_(std::move(unit_folder)), run_(std::move(run)) {}

std::string TSystemdServiceManager::UnitPath(const std::string& name) const {
  return unit_folder_ + "/" + name + ".service";
}

// Runs systemctl with the given arguments. The trimmed output is stored even when the command
// fails, and last_error_ is left alone on success, so it may describe an older failure.
bool TSystemdServiceManager::Systemctl(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv{"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const TCommandResult r = run_(argv);
  if (out) *out = Trim(r.out);
  if (r.exit_code == 0) return true;
  std::string what = "systemctl";
  for (const auto& a : args) what += " " + a;
  last_error_ = what + " failed" + (r.err.empty() ? std::string() : ": " + Trim(r.err));
  return false;
}

bool TSystemdServiceManager::WriteUnit(const std::string& path, const std::string& text) {
  // Written beside and renamed, so systemd never reads half a unit.
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    last_error_ = "Cannot write \"" + tmp + "\": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // write may take only part of the text, so the loop goes on from the first unwritten byte.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      last_error_ = "Cannot write \"" + tmp + "\": " + std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  // Both names are in one folder, so the rename replaces an existing unit in a single step.
  // SetDescription relies on this to overwrite an installed unit.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    last_error_ = "Cannot write \"" + path + "\": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool TSystemdServiceManager::Connect() {
  std::string version;
  return Systemctl({"show", "--property=Version", "--value"}, &version);
}

bool TSystemdServiceManager::Exists(const std::string& name) {
  std::string state;
  // systemctl show also succeeds for a unit it does not know and reports "not-found", so the exit
  // code alone does not settle the question.
  if (!Systemctl({"show", "--property=LoadState", "--value", name + ".service"}, &state))
    return false;
  return !state.empty() && state != "not-found";
}

bool TSystemdServiceManager::Install(const TServiceConfig& config) {
  const std::string path = UnitPath(config.name);
  std::error_code ec;
  // The file test finds a unit that systemd has not loaded yet; Exists finds one that lives
  // outside this folder.
  if (std::filesystem::exists(path, ec) || Exists(config.name)) {
    last_error_ = "The service " + config.name + " is already installed";
    return false;
  }
  if (!WriteUnit(path, SystemdUnitText(config))) return false;
  if (Systemctl({"daemon-reload"}) && Systemctl({"enable", config.name + ".service"})) return true;
  // The clean-up reload can fail too and overwrite last_error_, so the first reason is kept and
  // put back.
  const std::string error = last_error_;
  ::unlink(path.c_str());  // no half-registered service is left behind
  Systemctl({"daemon-reload"});
  last_error_ = error;
  return false;
}

bool TSystemdServiceManager::Uninstall(const std::string& name) {
  const std::string path = UnitPath(name);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    last_error_ = "The service " + name + " is not installed (no " + path + ")";
    return false;
  }
  // Disabling comes while the unit file is still there for systemctl to find. If it fails, the
  // file stays and the uninstall can be tried again.
  if (!Systemctl({"disable", name + ".service"})) return false;
  if (::unlink(path.c_str()) != 0) {
    last_error_ = "Cannot remove \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  // With the file gone the service counts as removed, so the results of these two commands do not
  // change the answer.
  Systemctl({"daemon-reload"});
  Systemctl({"reset-failed", name + ".service"});  // forgets a failed state; may fail harmlessly
  return true;
}

bool TSystemdServiceManager::Start(const std::string& name) {
  return Systemctl({"start", name + ".service"});
}

bool TSystemdServiceManager::Stop(const std::string& name) {
  return Systemctl({"stop", name + ".service"});
}

std::optional<TServiceStatus> TSystemdServiceManager::Query(const std::string& name) {
  std::string state;
  // No value means that systemctl itself failed, which is different from a service that is
  // stopped.
  if (!Systemctl({"show", "--property=ActiveState", "--value", name + ".service"}, &state))
    return std::nullopt;
  return SystemdServiceStatus(state);
}

bool TSystemdServiceManager::SetDescription(const std::string& name, std::string_view description) {
  const std::string path = UnitPath(name);
  std::ifstream in(path, std::ios::binary);
  // Only a unit in this folder can be described; one that systemd loads from elsewhere ends here.
  if (!in) {
    last_error_ = "Cannot read \"" + path + "\"";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  if (!WriteUnit(path, WithUnitDescription(text.str(), description))) return false;
  return Systemctl({"daemon-reload"});
}

}  // namespace lumotra
