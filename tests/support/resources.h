// What this process holds now, for tests that check nothing is left behind.
// Threads: any.
#pragma once

namespace lumotra::testing {

int CountThreads();
int CountOpenFds();

}  // namespace lumotra::testing
