#include "app/command_runner.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>

namespace lumotra {
namespace {

TEST(CommandRunner, CollectsOutputAndExitCode) {
  const TCommandResult r = RunCommand({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");

  const TCommandResult missing = RunCommand({"lumotra-no-such-program"});
  EXPECT_EQ(missing.exit_code, -1);
  EXPECT_NE(missing.err.find("lumotra-no-such-program"), std::string::npos);
}

// The server blocks SIGTERM for its signal thread; a program it runs (systemctl)
// must still be stoppable.
TEST(CommandRunner, ProgramGetsUsualSignalHandling) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &old);
  const TCommandResult r = RunCommand({"sh", "-c", "kill -TERM $$; echo survived"});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace lumotra
