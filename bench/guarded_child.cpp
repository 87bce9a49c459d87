/*
 * Keeps child processes and scratch folders in fixed global tables that a signal handler can walk
 * without locks or allocation. TGuardedChild enters its pid on construction and takes it out in
 * Stop, while the folder functions fill and free path slots. On an interrupt, OnSignal kills the
 * children first, then removes the folders they might still write to, and exits.
 */
#include "guarded_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>

namespace lumotra::bench {
namespace {

constexpr int kMaxChildren = 1024;
std::atomic<pid_t> g_children[kMaxChildren];

void Register(pid_t pid) {
  for (auto& slot : g_children) {
    pid_t empty = 0;
    // A failed exchange overwrites the expected value with the slot's content, so it is set again
    // for each slot.
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}
void Unregister(pid_t pid) {
  for (auto& slot : g_children) {
    pid_t p = pid;
    if (slot.compare_exchange_strong(p, 0)) return;
  }
}

// Scratch folders, removed by a helper process if the program is interrupted
// (only async-signal-safe calls in the handler). A slot is in use while its
// first byte is not zero.
constexpr int kMaxFolders = 4;
char g_folders[kMaxFolders][512];

void OnSignal(int sig) {
  for (auto& slot : g_children)
    if (pid_t p = slot.load(); p > 0) kill(p, SIGKILL);
  for (auto& folder : g_folders) {
    if (!folder[0]) continue;
    if (pid_t rm = fork(); rm == 0) {
      char* argv[] = {const_cast<char*>("rm"), const_cast<char*>("-rf"), const_cast<char*>("--"), folder, nullptr};
      execv("/bin/rm", argv);
      _exit(127);
    } else if (rm > 0) {
      waitpid(rm, nullptr, 0);
    }
  }
  // Follows the shell convention, so SIGINT (2) exits with 130. _exit skips destructors and atexit
  // handlers, which must not run inside a signal handler.
  _exit(128 + sig);
}

}  // namespace

TGuardedChild::TGuardedChild(std::vector<std::string> argv, const std::string& output,
                             std::map<std::string, std::string> env)
    : process_(std::move(argv), std::move(env), output), pid_(process_.Pid()) {
  Register(pid_);
}

int TGuardedChild::Stop(std::chrono::milliseconds limit) {
  if (stopped_) return status_;
  stopped_ = true;
  status_ = process_.Stop(limit);
  // Comes after the wait, so that an interrupt during it still kills the child.
  Unregister(pid_);
  return status_;
}

void AddScratchFolder(const std::string& path) {
  // The limit leaves room for the terminating zero, which the memcpy below takes along: it starts
  // at the second character but copies size() bytes.
  if (path.empty() || path.size() >= sizeof g_folders[0]) return;
  for (auto& folder : g_folders) {
    if (folder[0]) continue;
    // The first byte last: the handler never sees half a path.
    memcpy(folder + 1, path.c_str() + 1, path.size());
    folder[0] = path[0];
    return;
  }
}

void ForgetScratchFolder(const std::string& path) {
  for (auto& folder : g_folders)
    if (folder[0] && path == folder) folder[0] = 0;
}

void GuardChildrenOnSignals() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace lumotra::bench
