#include "base/thread_role.h"

#include <pthread.h>
#include <sched.h>

namespace lumotra {

void SetThreadRole(TThreadRole role) {
  // At most 15 characters: the kernel cuts a longer name.
  if (role == TThreadRole::kCameraInput) pthread_setname_np(pthread_self(), "lumotra-camera");
  if (role == TThreadRole::kStreaming) pthread_setname_np(pthread_self(), "lumotra-stream");
  if (role == TThreadRole::kResolver) pthread_setname_np(pthread_self(), "lumotra-resolve");
  // SCHED_BATCH: no wake-up preemption by this thread; its nice value and
  // share stay. Any user may choose it.
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

}  // namespace lumotra
