/*
 * The caller makes the thread test; a false result ends the whole process here.
 */
#include "base/thread_check.h"

#include <cstdio>
#include <cstdlib>

namespace lumotra {

void CheckOwnerThread(bool on_owner, const char* what) {
  if (on_owner) return;
  std::fprintf(stderr, "%s called off its owner thread\n", what);
  std::abort();
}

}  // namespace lumotra
