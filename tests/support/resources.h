// What this process holds now, for tests that check nothing is left behind,
// and what one of its threads is doing. Threads: any.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace lumotra::testing {

int CountThreads();
int CountOpenFds();
// Kernel ids of this process's threads that bear `name`.
std::vector<pid_t> ThreadsNamed(const std::string& name);

// The calling thread's kernel id.
pid_t ThreadId();
// Waits until thread `tid` of this process sleeps in the kernel (blocked on a
// lock, a condition or a descriptor), or until `gone()` holds; true when it
// sleeps. A test reads "blocked on the lock" from it without a pause of its own.
bool WaitUntilAsleep(pid_t tid, const std::function<bool()>& gone);

}  // namespace lumotra::testing
