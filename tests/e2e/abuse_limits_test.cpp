// The real executable under abuse from loopback clients: password guessing
// from one address, connection floods.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "data/record_ops.h"
#include "data/records.h"
#include "e2e_support.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

class AbuseLimitsTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(relay_.StopServer(), 0) << relay_.ServerOutput(); }
  // Starts the server with these settings in its environment.
  void StartWith(const std::map<std::string, std::string>& settings) {
    for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
    relay_.StartServer();
    for (const auto& [name, value] : settings) unsetenv(name.c_str());
  }
  int Status(const std::string& user, const std::string& password, const std::string& from = {}) {
    return HttpGet(relay_.Port(), "/log.cgi", user, password, from).status;
  }

  RelayHome relay_;
};

// After K failed checks from one address, new credentials from there are
// refused unchecked for the rest of the window, even correct ones; credentials
// verified before keep working, another address logs in, and the log holds one
// warning for the address.
TEST_F(AbuseLimitsTest, AddressThatKeepsGuessingIsRefusedUncheckedWhileOthersLogIn) {
  ASSERT_TRUE(AddUserInfo(TUserInfo{0, "viewer", "viewer-pass", 1}));
  ASSERT_TRUE(AddUserInfo(TUserInfo{0, "operator", "op-pass", 999}));
  StartWith({{"LUMOTRA_LOGIN_FAILURE_LIMIT", "3"}});
  EXPECT_EQ(Status("viewer", "viewer-pass"), 200);
  EXPECT_EQ(Status("root", "guess-1"), 401);
  EXPECT_EQ(Status("nobody", "guess-2"), 401);  // an unknown name counts the same
  EXPECT_EQ(Status("root", "guess-3"), 401);
  EXPECT_EQ(Status("operator", "op-pass"), 401) << "new credentials from a guessing address";
  EXPECT_EQ(Status("viewer", "viewer-pass"), 200) << "verified before the guessing";
  EXPECT_EQ(Status("operator", "op-pass", "127.0.0.2"), 200) << "another address";
  EXPECT_EQ(Status("root", kRootPassword, "127.0.0.2"), 200);
  relay_.StopServer();
  int warnings = 0, others = 0;
  for (const std::string& line : LogFileLines(relay_.Home())) {
    if (line.find("[WRN]") == std::string::npos) continue;
    warnings += line.find("127.0.0.1") != std::string::npos;
    others += line.find("127.0.0.2") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(others, 0);
}

}  // namespace
}  // namespace lumotra::e2e
