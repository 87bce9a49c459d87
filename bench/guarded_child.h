// The real executables a benchmark runs (servers, demo cameras) as child
// processes that never outlive it: each is registered while it lives, and an
// interrupted benchmark kills every registered child and removes its scratch
// folders before it exits.
// Threads: a TGuardedChild belongs to its controlling thread; the registry is
// lock-free and read by the signal handler.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lumotra::bench {

class TGuardedChild {
 public:
  // Starts `argv` with `env` added to this process's environment; its output
  // goes to the file `output`.
  TGuardedChild(std::vector<std::string> argv, const std::string& output,
                std::map<std::string, std::string> env = {});
  ~TGuardedChild() { Stop(); }
  TGuardedChild(const TGuardedChild&) = delete;
  TGuardedChild& operator=(const TGuardedChild&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running() { return process_.Running(); }
  // SIGTERM, then SIGKILL after `limit`; the exit status, -1 when killed.
  int Stop(std::chrono::milliseconds limit = std::chrono::seconds(15));

 private:
  e2e::Process process_;
  pid_t pid_;
  bool stopped_ = false;
  int status_ = -1;
};

// Folders removed when the benchmark is interrupted (a few at most), until
// they are forgotten again.
void AddScratchFolder(const std::string& path);
void ForgetScratchFolder(const std::string& path);

// SIGINT, SIGTERM and SIGHUP kill the registered children, remove the
// scratch folders and end the program; SIGPIPE is ignored.
void GuardChildrenOnSignals();

// The first line of /proc/loadavg: the machine's other work, for the record.
std::string LoadAverage();

}  // namespace lumotra::bench
