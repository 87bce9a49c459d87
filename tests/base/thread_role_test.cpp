// Each role names its thread and makes it a bulk thread for the scheduler.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <string>
#include <thread>

#include "base/thread_role.h"

namespace lumotra {
namespace {

TEST(ThreadRole, NamesTheThreadAndMakesItABulkThread) {
  const struct {
    TThreadRole role;
    const char* name;
  } rows[] = {{TThreadRole::kCameraInput, "lumotra-camera"}, {TThreadRole::kStreaming, "lumotra-stream"}};
  for (const auto& r : rows) {
    std::string name;
    int policy = -1;
    std::thread([&] {
      SetThreadRole(r.role);
      char text[16] = {};
      pthread_getname_np(pthread_self(), text, sizeof text);
      name = text;
      policy = sched_getscheduler(0);
    }).join();
    EXPECT_EQ(name, r.name);
    EXPECT_EQ(policy, SCHED_BATCH) << r.name;
  }
}

}  // namespace
}  // namespace lumotra
