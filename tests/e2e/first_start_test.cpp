// The first start of the real executable in an empty home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/wait.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;
using testing::Process;

// Runs the server until its log says it is up, then stops it; returns its output.
std::string RunOnce(const std::string& home, const std::string& out_name) {
  Process server({LUMOTRA_BIN}, {{"LUMOTRA_HOME", home}, {"LUMOTRA_ROOT_PASSWORD", ""}},
                 home + "/" + out_name);
  EXPECT_TRUE(testing::Eventually([&] { return ReadFile(home + "/" + out_name).find("[HTTP Server]") != std::string::npos; }));
  EXPECT_EQ(server.Stop(), 0);
  return ReadFile(home + "/" + out_name);
}

TEST(FirstStartTest, CreatesTheDatabaseAndShowsTheRootPasswordOnce) {
  TempHome home;
  std::filesystem::remove_all(home.Path() + "/DB");
  const std::string first = RunOnce(home.Path(), "first.out");

  const std::string db = home.Path() + "/DB/db.sqlite";
  const std::string secret_file = home.Path() + "/DB/initial-root-password";
  struct stat st {};
  ASSERT_EQ(stat(db.c_str(), &st), 0) << first;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(secret_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string password = ReadFile(secret_file);
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  ASSERT_GE(password.size(), 12u);
  EXPECT_NE(first.find(password), std::string::npos) << "shown on the console at the first start";

  const auto db_time = std::filesystem::last_write_time(db);
  const std::string second = RunOnce(home.Path(), "second.out");
  EXPECT_EQ(second.find(password), std::string::npos) << "shown once only";
  EXPECT_EQ(ReadFile(secret_file).find(password), 0u);
  EXPECT_EQ(std::filesystem::last_write_time(db), db_time) << "an existing database is left alone";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path() + "/Logs")) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(ReadFile(entry.path()).find(password), std::string::npos) << "never in a log file";
  }
}

}  // namespace
}  // namespace lumotra::e2e
