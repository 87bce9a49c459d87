#include "support/resources.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/wait.h"

namespace lumotra::testing {

int CountThreads() {
  // ThreadSanitizer starts a helper thread of its own at the first thread
  // creation: make that happen before the first count, so it never shows as
  // a thread the code under test left behind.
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

pid_t ThreadId() { return gettid(); }

bool WaitUntilAsleep(pid_t tid, const std::function<bool()>& gone) {
  auto state = [tid] {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t name_end = stat.rfind(')');  // the thread's name may hold spaces
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
  };
  bool asleep = false;
  Eventually([&] { return (asleep = state() == 'S') || gone(); });
  return asleep;
}

std::vector<pid_t> ThreadsNamed(const std::string& name) {
  std::vector<pid_t> tids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    if (std::getline(in, comm) && comm == name) tids.push_back(std::atoi(task.path().filename().c_str()));
  }
  return tids;
}

int CountOpenFds() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace lumotra::testing
