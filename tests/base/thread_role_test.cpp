// Each role names its thread (the owner keeps the program's name) and makes
// it a bulk thread, which the threads it creates inherit.
#include "base/thread_role.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <string>
#include <thread>

namespace lumotra {
namespace {

TEST(ThreadRole, NamesTheThreadAndMakesItABulkThread) {
  const struct {
    TThreadRole role;
    const char* name;
  } rows[] = {{TThreadRole::kOwner, "unnamed"},
              {TThreadRole::kCameraInput, "lumotra-camera"},
              {TThreadRole::kStreaming, "lumotra-stream"}};
  for (const auto& r : rows) {
    std::string name;
    int policy = -1, child_policy = -1;
    std::thread([&] {
      pthread_setname_np(pthread_self(), "unnamed");
      SetThreadRole(r.role);
      char text[16] = {};
      pthread_getname_np(pthread_self(), text, sizeof text);
      name = text;
      policy = sched_getscheduler(0);
      std::thread([&] { child_policy = sched_getscheduler(0); }).join();
    }).join();
    EXPECT_EQ(name, r.name);
    EXPECT_EQ(policy, SCHED_BATCH) << r.name;
    EXPECT_EQ(child_policy, SCHED_BATCH) << r.name;
  }
}

}  // namespace
}  // namespace lumotra
