// A child process for tests and benchmarks: the real server, the demo camera,
// a browser driver. Started with posix_spawn (safe in a process that already
// runs threads) and an explicit environment; its end is awaited on a pidfd,
// so Wait returns the moment the child exits.
// Threads: one controlling thread per object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace lumotra::testing {

struct ProcessOptions {
  // Set over this process's environment, which the child inherits otherwise.
  std::map<std::string, std::string> env;
  // Names left out of the inherited environment.
  std::vector<std::string> unset_env;
  // Standard output and standard error both appended to this file.
  std::string output_file;
  // Or each to its own file, truncated first ("" leaves it to the other fields).
  std::string stdout_file;
  std::string stderr_file;
  // Or standard output on this descriptor (a terminal, a socket).
  int stdout_fd = -1;
  // Or no standard output at all.
  bool close_stdout = false;
  // Or standard output through a pipe, read with ReadLine.
  bool pipe_stdout = false;
};

class Process {
 public:
  // Starts `argv[0]` (a path) with `argv`; throws std::runtime_error when it
  // cannot. Standard input is /dev/null.
  Process(std::vector<std::string> argv, const ProcessOptions& options);
  // The common case: extra environment, both outputs appended to one file.
  Process(std::vector<std::string> argv, std::map<std::string, std::string> env,
          const std::string& output_file);
  ~Process();  // SIGKILL if still running, then reaps
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // Sends `signal`, then waits up to `limit`; the exit status as Wait gives it.
  int Stop(std::chrono::milliseconds limit = std::chrono::seconds(15), int signal = 15 /* SIGTERM */);
  // Waits up to `limit` for the end (then SIGKILL); returns the exit status,
  // -1 when it was killed or ended by a signal.
  int Wait(std::chrono::milliseconds limit);
  // With pipe_stdout: the next line of standard output without its "\n";
  // "" when the pipe closed or `limit` passed first.
  std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(15));

 private:
  void Reap(int options);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string pending_;  // read from the pipe, not yet returned
};

}  // namespace lumotra::testing
