/*
 * Starts a child with posix_spawn and follows it to its end through two descriptors: a pidfd that
 * turns readable on exit, and optionally the read end of a pipe on its standard output. The
 * constructor turns the options into file actions and an environment, then opens the pidfd.
 * Running, Stop, Wait and the destructor all collect the child through Reap, which records the
 * status once; after that no signal goes to the pid, which the kernel may reuse.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

extern char** environ;

namespace lumotra::testing {

namespace {

// Inherited entries whose name is unset or overridden are left out before the overrides are
// appended, so an override never sits beside the old value: with PATH=/a inherited and PATH=/b in
// `env`, the child gets only PATH=/b.
std::vector<std::string> ChildEnvironment(const ProcessOptions& o) {
  std::set<std::string> dropped(o.unset_env.begin(), o.unset_env.end());
  for (const auto& [name, value] : o.env) dropped.insert(name);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!dropped.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : o.env) env.push_back(name + "=" + value);
  return env;
}

// Waits for `fd` to become readable; false when `limit` passed first.
bool Readable(int fd, std::chrono::milliseconds limit) {
  // A fixed deadline: a poll interrupted by a signal resumes with the time left, not the full
  // limit.
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // A negative timeout would make poll wait forever, hence the floor of 0.
    const int n = poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace

namespace {
ProcessOptions OneOutputFile(std::map<std::string, std::string> env, const std::string& output_file) {
  ProcessOptions o;
  o.env = std::move(env);
  o.output_file = output_file;
  return o;
}
}  // namespace

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> env,
                 const std::string& output_file)
    : Process(std::move(argv), OneOutputFile(std::move(env), output_file)) {}

Process::Process(std::vector<std::string> argv, const ProcessOptions& o) {
  if (argv.empty()) throw std::invalid_argument("no program");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  int pipe_fds[2] = {-1, -1};
  // The first option that applies decides standard output, in this order; with none set the child
  // inherits it.
  if (o.pipe_stdout) {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
  } else if (o.stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, o.stdout_fd, 1);
  } else if (o.close_stdout) {
    posix_spawn_file_actions_addclose(&fa, 1);
  } else if (!o.stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&fa, 1, o.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (!o.output_file.empty()) {
    posix_spawn_file_actions_addopen(&fa, 1, o.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  if (!o.stderr_file.empty())
    posix_spawn_file_actions_addopen(&fa, 2, o.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else if (!o.output_file.empty())
    posix_spawn_file_actions_addopen(&fa, 2, o.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

  std::vector<std::string> env = ChildEnvironment(o);
  // These arrays only point into `argv` and `env`, so both must stay unchanged until posix_spawn
  // returns.
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  const int rc = posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent's copy of the write end must go, or ReadLine would never see the pipe end when the
  // child exits.
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (rc != 0) {
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  out_fd_ = pipe_fds[0];
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) {
    // No destructor runs for a constructor that throws, so the child is killed and reaped here.
    kill(pid_, SIGKILL);
    Reap(0);
    throw std::runtime_error(std::string("pidfd_open failed: ") + std::strerror(errno));
  }
}

Process::~Process() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (out_fd_ >= 0) close(out_fd_);
}

// With options 0 this blocks until the child ends; with WNOHANG waitpid returns 0 for a running
// child and nothing changes. An end by signal leaves -1 as the status.
void Process::Reap(int options) {
  if (reaped_ || pid_ <= 0) return;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, options);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    reaped_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
}

bool Process::Running() {
  Reap(WNOHANG);
  return !reaped_ && pid_ > 0;
}

int Process::Stop(std::chrono::milliseconds limit, int signal) {
  // Running reaps a child that has already ended, so the signal goes only to a pid still held by
  // this child.
  if (Running()) kill(pid_, signal);
  return Wait(limit);
}

int Process::Wait(std::chrono::milliseconds limit) {
  if (!reaped_ && pid_ > 0) {
    // The pidfd turns readable when the child ends: no polling of waitpid.
    if (!Readable(pidfd_, limit)) kill(pid_, SIGKILL);
    Reap(0);
  }
  return status_;
}

// Bytes after the newline stay in pending_ for the next call: reading "a\nb" returns "a" and keeps
// "b". A last piece without a newline is never returned, and an empty line gives "" just as a
// time-out does.
std::string Process::ReadLine(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (out_fd_ < 0 || left.count() <= 0 || !Readable(out_fd_, left)) return "";
    char buf[4096];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return "";
    pending_.append(buf, static_cast<size_t>(n));
  }
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

}  // namespace lumotra::testing
