// The lock annotations are checked for real: scripts/check-thread-safety.sh
// --planted passes a scratch copy of an annotated file and fails the same copy
// with one lock taken out, on Clang's warning about the unguarded read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.h"
#include "support/skip.h"

namespace lumotra {
namespace {

TEST(ThreadSafetyCheck, FailsOnAPlantedUnguardedReadAndPassesWithout) {
  LUMOTRA_SKIP_UNLESS(lumotra::testing::ProgramInstalled("clang++"),
                      "clang++ missing (scripts/install-deps.sh installs clang)");
  const std::string log = ::testing::TempDir() + "thread_safety_check.log";
  std::remove(log.c_str());
  lumotra::testing::Process check(
      {"/bin/bash", std::string(LUMOTRA_SOURCE_DIR) + "/scripts/check-thread-safety.sh",
       "--planted"},
      {}, log);
  const int status = check.Wait(std::chrono::seconds(120));
  std::stringstream output;
  output << std::ifstream(log).rdbuf();
  EXPECT_EQ(status, 0) << output.str();
  EXPECT_NE(output.str().find("reading variable 'limits_' requires holding mutex 'mu_'"),
            std::string::npos)
      << output.str();
}

}  // namespace
}  // namespace lumotra
