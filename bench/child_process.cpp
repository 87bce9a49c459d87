/*
 * Spawns a helper program with its standard output on a pipe, gathers that output until end of
 * file or a deadline, and picks figures out of the text. The constructor starts the child, Wait
 * drains the pipe and reaps the child, and only then does ExitStatus hold its exit code.
 * ResultField works on the text Wait returned.
 */
#include "child_process.h"
#include "sysinfo/home_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "bench_util.h"

extern char** environ;

namespace lumotra::bench {

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate lacks close-on-exec, so the child keeps just its standard output; both original
  // pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, Wait would never see end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + program);
  }
  out_fd_ = fds[0];
}

TChildProcess::~TChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

std::string TChildProcess::Wait(double timeout_seconds) {
  std::string out;
  const double deadline = Seconds() + timeout_seconds;
  char buf[4096];
  while (out_fd_ >= 0) {
    double left = deadline - Seconds();
    if (left <= 0) {
      kill(pid_, SIGKILL);
      break;
    }
    pollfd p{out_fd_, POLLIN, 0};
    // The added millisecond keeps a remainder such as 0.0004 s from becoming a zero timeout and a
    // busy loop.
    int n = poll(&p, 1, static_cast<int>(std::min(left, 1.0) * 1000) + 1);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    ssize_t r = read(out_fd_, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    // A child ended by a signal, including the timeout's kill, reports -1.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Keeps the destructor from signalling a process id the system may have reused.
    pid_ = -1;
  }
  return out;
}

std::string OwnFolder() {
  const std::string p = ExecutablePath();
  if (p.empty()) return "./";
  return p.substr(0, p.rfind('/') + 1);
}

double ResultField(const std::string& output, const std::string& tag, const std::string& key) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // The space makes the tag match as a whole word; a tagged line without the key is passed over
    // for later ones.
    if (line.rfind(tag + " ", 0) != 0) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word)
      if (word.rfind(key + "=", 0) == 0) return std::strtod(word.c_str() + key.size() + 1, nullptr);
  }
  return 0;
}

}  // namespace lumotra::bench
