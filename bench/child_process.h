// Runs a helper program of the benchmarks as a child process, so that its CPU
// time and memory never count as the measured server's, and collects its
// standard output. Threads: one object per controlling thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumotra::bench {

class TChildProcess {
 public:
  // Starts `program` with `args`; throws std::runtime_error when it cannot.
  TChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~TChildProcess();  // kills a child still running, and reaps it

  // Reads the child's output until it closes it, then reaps the child.
  // Gives up (kills the child) after `timeout_seconds`. Returns the output.
  std::string Wait(double timeout_seconds);
  int ExitStatus() const { return status_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int status_ = -1;
};

// The folder of the running executable, with a trailing "/".
std::string OwnFolder();

// Finds "key=value" in a line starting with `tag`; 0 when absent.
double ResultField(const std::string& output, const std::string& tag, const std::string& key);

}  // namespace lumotra::bench
