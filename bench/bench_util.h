// Small helpers shared by the benchmarks and their load tools: loopback
// address checks, Basic credentials, CPU and memory readings, statistics.
// Pure or per-call; any thread.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumotra::bench {

// The IPv4 address of a loopback host ("localhost" or 127.x.y.z); nullopt for
// anything else: benchmarks never send traffic off the machine.
std::optional<in_addr> LoopbackAddress(const std::string& host);


// CPU seconds (user + system) of the calling thread, and of the whole process.
double ThreadCpuSeconds();
double ProcessCpuSeconds();

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM"); 0 if absent.
long ProcStatusKb(const char* field);
// The same for another process, and its CPU seconds (user + system, from
// /proc/<pid>/stat); 0 when the process is gone.
long ProcStatusKb(pid_t pid, const char* field);
double ProcessCpuSeconds(pid_t pid);
// Context switches (voluntary and not) of each thread a process has now, by
// thread id.
std::map<pid_t, long long> ThreadSwitches(pid_t pid);
// Switches between two readings, summed over the threads in both.
long long SwitchesBetween(const std::map<pid_t, long long>& before, const std::map<pid_t, long long>& after);

// Raises the soft limit of open files to the hard limit: a thousand viewers
// need a thousand descriptors on each side.
void RaiseFileLimit();

double Seconds();  // monotonic clock

struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread SpreadOf(std::vector<double> values);

}  // namespace lumotra::bench
