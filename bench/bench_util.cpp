/*
 * Collects measurements for the benchmarks from the system clocks, from /proc and from plain
 * arithmetic on samples. The /proc readers open and parse the text afresh on each call and turn an
 * absent process into zero or an empty map instead of an error. Counters and clock values are
 * meant to be read twice and subtracted, as SwitchesBetween does for thread switches.
 */
#include "bench_util.h"
#include "text/base64.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumotra::bench {

std::optional<in_addr> LoopbackAddress(const std::string& host) {
  in_addr addr{};
  // Only this one name is translated; inet_pton does no lookup and takes dotted IPv4 text only, so
  // other names and IPv6 give nullopt.
  const std::string text = host == "localhost" ? "127.0.0.1" : host;
  if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
  if ((ntohl(addr.s_addr) >> 24) != 127) return std::nullopt;
  return addr;
}

namespace {
double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
}  // namespace

double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

long ProcStatusKb(const char* field) { return ProcStatusKb(0, field); }

// A pid of 0 or less reads the calling process.
long ProcStatusKb(pid_t pid, const char* field) {
  std::ifstream in(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
  std::string line;
  const size_t n = strlen(field);
  // The colon must follow the name directly, so a mere prefix of a field does not match. stol
  // skips the padding and stops at the unit: "VmRSS:   5120 kB" gives 5120.
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  return 0;
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  // The command name in parentheses may hold spaces: fields count from the
  // last ')'. utime and stime are fields 14 and 15, the 12th and 13th after it.
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return 0;
  // Skips the parenthesis and the space after it, so the first word read is field 3.
  std::istringstream fields(text.substr(paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k == 14) utime = std::stoull(field);
    if (k == 15) stime = std::stoull(field);
  }
  // Both are in clock ticks: at 100 ticks a second, 150 + 50 ticks are 2 seconds.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::map<pid_t, long long> ThreadSwitches(pid_t pid) {
  std::map<pid_t, long long> out;
  std::error_code ec;
  // With the error code, a missing process yields an empty range rather than an exception.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    std::string line;
    // -1 marks a thread whose counters could not be read, which is left out. Counts of 120 and 5
    // take it from -1 to 120 to 125.
    long long switches = -1;
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        switches = std::max(switches, 0LL) + std::stoll(line.substr(line.find(':') + 1));
    if (switches >= 0) out[static_cast<pid_t>(std::stol(task.path().filename().string()))] = switches;
  }
  return out;
}

// Threads that started or ended between the readings add nothing, as they lack a value to
// subtract.
long long SwitchesBetween(const std::map<pid_t, long long>& before, const std::map<pid_t, long long>& after) {
  long long sum = 0;
  for (const auto& [tid, n] : after)
    if (auto it = before.find(tid); it != before.end()) sum += n - it->second;
  return sum;
}

// Failure is ignored and leaves the old limit in force.
void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The starting point is arbitrary, so only differences between two calls mean anything.
double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sorts its own copy; no values give all zeros. For 1, 2, 3, 10 the median is (2 + 3) / 2 = 2.5.
Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  size_t mid = values.size() / 2;
  s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  return s;
}

}  // namespace lumotra::bench
