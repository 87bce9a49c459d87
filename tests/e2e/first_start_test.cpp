// The first start of the real executable in an empty home folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/wait.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;
using testing::Process;
using Clock = std::chrono::steady_clock;

// Runs the server until its log says it is up, then stops it; returns its
// output (standard output and error into a file, as under systemd's journal).
std::string RunOnce(const std::string& home, const std::string& out_name, const std::string& root_password = "") {
  Process server({LUMOTRA_BIN}, {{"LUMOTRA_HOME", home}, {"LUMOTRA_ROOT_PASSWORD", root_password}},
                 home + "/" + out_name);
  EXPECT_TRUE(testing::Eventually([&] { return ReadFile(home + "/" + out_name).find("[HTTP Server]") != std::string::npos; }));
  const int code = server.Stop();
  const std::string out = ReadFile(home + "/" + out_name);
  // The seeded port may be taken by another program on this machine: then
  // the start fails as it should, after the first start's work this tests.
  EXPECT_EQ(code, out.find("Could not bind port 8080") == std::string::npos ? 0 : 1) << out;
  return out;
}

// The same with standard output on a terminal (a person started it by hand).
std::string RunOnTerminal(const std::string& home) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {};
  if (pid == 0) {
    setenv("LUMOTRA_HOME", home.c_str(), 1);
    setenv("LUMOTRA_ROOT_PASSWORD", "", 1);
    execl(LUMOTRA_BIN, LUMOTRA_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  bool stopping = false;
  const auto until = Clock::now() + 20s;
  while (Clock::now() < until) {
    if (!stopping && out.find("[HTTP Server]") != std::string::npos) {
      kill(pid, SIGTERM);
      stopping = true;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the terminal's last writer is gone
    out.append(buf, static_cast<size_t>(n));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return out;
}

std::string SecretFile(const TempHome& home) { return home.Path() + "/DB/initial-root-password"; }

std::string StoredPassword(const TempHome& home) {
  std::string password = ReadFile(SecretFile(home));
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  return password;
}

void ExpectInNoLogFile(const TempHome& home, const std::string& secret) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path() + "/Logs")) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(ReadFile(entry.path()).find(secret), std::string::npos) << "never in a log file";
  }
}

TEST(FirstStartTest, CreatesTheDatabaseAndShowsTheRootPasswordOnceOnATerminal) {
  TempHome home;
  std::filesystem::remove_all(home.Path() + "/DB");
  const std::string first = RunOnTerminal(home.Path());

  const std::string db = home.Path() + "/DB/db.sqlite";
  struct stat st {};
  ASSERT_EQ(stat(db.c_str(), &st), 0) << first;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(SecretFile(home).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string password = StoredPassword(home);
  ASSERT_GE(password.size(), 12u);
  EXPECT_NE(first.find(password), std::string::npos) << "shown on the terminal at the first start";

  const auto db_time = std::filesystem::last_write_time(db);
  const std::string second = RunOnce(home.Path(), "second.out");
  EXPECT_EQ(second.find(password), std::string::npos) << "shown once only";
  EXPECT_EQ(ReadFile(SecretFile(home)).find(password), 0u);
  EXPECT_EQ(std::filesystem::last_write_time(db), db_time) << "an existing database is left alone";
  ExpectInNoLogFile(home, password);
}

// Under systemd standard output is the journal: the generated password stays
// in its file, and the log says where that is.
TEST(FirstStartTest, WithoutATerminalThePasswordIsOnlyInItsFile) {
  TempHome home;
  std::filesystem::remove_all(home.Path() + "/DB");
  const std::string out = RunOnce(home.Path(), "first.out");
  const std::string password = StoredPassword(home);
  ASSERT_GE(password.size(), 12u) << out;
  EXPECT_EQ(out.find(password), std::string::npos) << "printed into the journal";
  EXPECT_NE(out.find(SecretFile(home)), std::string::npos) << "the log does not say where it is";
  ExpectInNoLogFile(home, password);
}

// A password the administrator supplied is theirs: it is not copied to disk.
TEST(FirstStartTest, SuppliedPasswordIsNotWrittenToAFile) {
  TempHome home;
  std::filesystem::remove_all(home.Path() + "/DB");
  const std::string out = RunOnce(home.Path(), "first.out", "supplied-root-secret");
  EXPECT_TRUE(std::filesystem::exists(home.Path() + "/DB/db.sqlite")) << out;
  EXPECT_FALSE(std::filesystem::exists(SecretFile(home)));
  EXPECT_EQ(out.find("supplied-root-secret"), std::string::npos);
}

}  // namespace
}  // namespace lumotra::e2e
