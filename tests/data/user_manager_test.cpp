#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "data/data_support.h"
#include "data/password_hash.h"
#include "data/record_ops.h"
#include "data/user_manager.h"
#include "support/virtual_clock.h"
#include "support/wait.h"

namespace lumotra::testing {
namespace {

TEST(UserManagerTest, CredentialChecks) {
  TUserManager users;
  ASSERT_EQ(users.AddUser("root", "rootpw", 1000), 1);
  ASSERT_EQ(users.AddUser("almost", "pw", 999), 2);
  ASSERT_EQ(users.AddUser("banned", "pw", -5), 3);
  ASSERT_EQ(users.AddUser("open", "", 1), 4);
  ASSERT_EQ(users.AddUser(W("Иван"), W("пароль"), 10), 5);

  struct Case {
    std::string name, password;
    int32_t level;
    bool admin;
  } cases[] = {
      {"root", "rootpw", 1000, true},   {"almost", "pw", 999, false},
      {"Root", "rootpw", -1, false},    {"ROOT", "rootpw", -1, false},
      {"root", "RootPW", -1, false},    {"root", "", -1, false},
      {"nobody", "rootpw", -1, false},  {"banned", "pw", -5, false},
      {"open", "", 1, false},           {"open", " ", -1, false},
      {W("Иван"), W("пароль"), 10, false}, {W("иван"), W("пароль"), -1, false},
  };
  for (int round = 0; round < 2; ++round)  // the second round answers from the verified digests
    for (const Case& c : cases) {
      EXPECT_EQ(users.CheckUser(c.name, c.password), c.level) << c.name << "/" << c.password;
      EXPECT_EQ(users.IsAdmin(c.name, c.password), c.admin) << c.name;
    }
  EXPECT_EQ(users.IndexOfUser("almost"), 1);
  EXPECT_EQ(users.IndexOfUser("Almost"), -1);
}

TEST(UserManagerTest, DuplicatesAndClearing) {
  TUserManager users;
  ASSERT_EQ(users.AddUser("a", "one", 5), 1);
  EXPECT_EQ(users.AddUser("a", "two", 7), -1);
  EXPECT_EQ(users.CheckUser("a", "one"), 5);
  EXPECT_EQ(users.CheckUser("a", "two"), -1);
  EXPECT_EQ(users.AddUser("A", "two", 7), 2);  // names are case-sensitive
  EXPECT_EQ(users.UserCount(), 2);
  users.ClearUsers();
  EXPECT_EQ(users.UserCount(), 0);
  EXPECT_EQ(users.CheckUser("a", "one"), -1);
  // A new entry under the old name does not inherit the old one's verified password.
  ASSERT_EQ(users.AddUser("a", "three", 1), 1);
  EXPECT_EQ(users.CheckUser("a", "one"), -1);
  EXPECT_EQ(users.CheckUser("a", "three"), 1);
}

// A crowd of viewers arriving at once with the same new credentials: each gets
// its answer (the slow check runs once for all of them), and a wrong password
// is refused for every one.
TEST(UserManagerTest, SimultaneousFirstChecksAllGetTheRightAnswer) {
  TUserManager users;
  ASSERT_EQ(users.AddUser("viewer", "secret", 1), 1);
  std::atomic<int> right{0}, refused{0};
  std::vector<std::thread> crowd;
  for (int i = 0; i < 16; ++i)
    crowd.emplace_back([&, i] {
      if (i % 4 == 3) {
        if (users.CheckUser("viewer", "wrong") == -1) ++refused;
      } else if (users.CheckUser("viewer", "secret") == 1) {
        ++right;
      }
    });
  for (auto& t : crowd) t.join();
  EXPECT_EQ(right.load(), 12);
  EXPECT_EQ(refused.load(), 4);
}

// An unknown name costs the slow check a wrong password costs; a match hands
// out a key, and a vouched check accepts exactly the credentials of a key it is
// shown, without a hash.
TEST(UserManagerTest, UnknownNamesCostAHashAndVouchedChecksCostNone) {
  TUserManager users;
  ASSERT_EQ(users.AddUser("viewer", "secret", 1), 1);
  ASSERT_EQ(users.AddUser("other", "secret", 2), 2);
  const uint64_t before = users.SlowChecks();
  std::string key;
  EXPECT_EQ(users.CheckUser("viewer", "wrong", &key), -1);
  EXPECT_EQ(users.CheckUser("nobody", "wrong", &key), -1);
  EXPECT_EQ(key, "");
  EXPECT_EQ(users.SlowChecks(), before + 2);
  EXPECT_EQ(users.CheckUser("viewer", "secret", &key), 1);
  EXPECT_FALSE(key.empty());
  EXPECT_EQ(users.SlowChecks(), before + 3);
  auto only = [&](const std::string& k) { return k == key; };
  EXPECT_EQ(users.CheckVouched("viewer", "secret", only), 1);
  EXPECT_EQ(users.CheckVouched("viewer", "other", only), -1);
  EXPECT_EQ(users.CheckVouched("other", "secret", only), -1)
      << "same password, another user's salt";
  EXPECT_EQ(users.CheckVouched("nobody", "secret", only), -1);
  EXPECT_EQ(users.CheckVouched("viewer", "secret", [](const std::string&) { return false; }), -1);
  EXPECT_EQ(users.SlowChecks(), before + 3);
}

class UserLoadTest : public BackendTest {};
LUMOTRA_ON_EVERY_BACKEND(UserLoadTest);

TEST_P(UserLoadTest, LoadSkipsEmptyNamesKeepsFirstDuplicateAndAppends) {
  CreateEmptyDatabase();
  std::string h1 = HashPassword("first"), h2 = HashPassword("second");
  Exec("INSERT INTO Users (UserName, UserPassword, UserLevel) VALUES "
       "('dup', '" + h1 + "', 3), ('', '" + h1 + "', 1000), ('dup', '" + h2 + "', 1000), "
       "('Dup', '" + h2 + "', 4), ('plain', 'plaintext', 5)");
  TUserManager users;
  ASSERT_EQ(users.AddUser("kept", "k", 2), 1);
  users.LoadUsers();
  EXPECT_EQ(users.UserCount(), 4);  // kept, dup, Dup, plain
  EXPECT_EQ(users.CheckUser("kept", "k"), 2);
  EXPECT_EQ(users.CheckUser("dup", "first"), 3);
  EXPECT_EQ(users.CheckUser("dup", "second"), -1);
  EXPECT_EQ(users.CheckUser("Dup", "second"), 4);
  EXPECT_EQ(users.CheckUser("", "first"), -1);
  EXPECT_EQ(users.CheckUser("plain", "plaintext"), -1);  // a password kept in the clear never matches
}

// A row that cannot be read is an error the caller sees (a restart that fails
// half-way must be visible); the rows before it stay loaded.
TEST_P(UserLoadTest, UnreadableRowReachesTheCallerAndKeepsTheRowsBefore) {
  CreateEmptyDatabase();
  const std::string h = HashPassword("pw");
  // A table edited by another tool: its levels are text, one of them no number.
  Exec("DROP TABLE Users");
  Exec("CREATE TABLE Users (UserID INTEGER PRIMARY KEY, UserName TEXT, UserPassword TEXT, UserLevel TEXT)");
  Exec("INSERT INTO Users (UserID, UserName, UserPassword, UserLevel) VALUES "
       "(1, 'before', '" + h + "', '1'), (2, 'broken', '" + h + "', 'not a number'), (3, 'after', '" + h + "', '2')");
  TUserManager users;
  EXPECT_ANY_THROW(users.LoadUsers());
  EXPECT_EQ(users.UserCount(), 1);
  EXPECT_EQ(users.CheckUser("before", "pw"), 1);
}

TEST_P(UserLoadTest, MissingDatabaseLeavesTheDirectoryAsItWas) {
  MakeDatabaseUnreachable();
  TUserManager users;
  ASSERT_EQ(users.AddUser("kept", "k", 2), 1);
  users.LoadUsers();
  EXPECT_EQ(users.UserCount(), 1);
}

// A directory whose load found no database loads again when a name it lacks
// is checked, so logins work once the database is back; while it is still
// away, further tries wait kRetryLoad.
TEST_P(UserLoadTest, LoginsWorkOnceTheDatabaseIsBack) {
  const std::string working = OnPostgres() ? getenv("LUMOTRA_DB_CONNECTION") : "";
  MakeDatabaseUnreachable();
  VirtualClock clock;  // the retry period runs on it
  TUserManager users;
  users.LoadUsers();
  EXPECT_EQ(users.CheckUser("root", "root-secret"), -1);  // tried again: still away
  if (OnPostgres()) setenv("LUMOTRA_DB_CONNECTION", working.c_str(), 1);
  CreateSeededDatabase();
  EXPECT_EQ(users.CheckUser("root", "root-secret"), -1);  // too soon for another try
  ASSERT_TRUE(clock.Advance(TUserManager::kRetryLoad - std::chrono::milliseconds(1), 0));
  EXPECT_EQ(users.CheckUser("root", "root-secret"), -1);  // still too soon
  ASSERT_TRUE(clock.Advance(std::chrono::milliseconds(1), 0));
  EXPECT_EQ(users.CheckUser("root", "root-secret"), 1000);
  EXPECT_EQ(users.UserCount(), 1);
}

TEST_P(UserLoadTest, UsersAddedThroughRecordOperationsLogInAfterReload) {
  CreateEmptyDatabase();
  ASSERT_TRUE(AddUserInfo({0, W("Оля"), W("секрет"), 1000}));
  TUserManager users;
  users.LoadUsers();
  EXPECT_TRUE(users.IsAdmin(W("Оля"), W("секрет")));
  ASSERT_TRUE(UpdateUserInfo(1, {0, W("Оля"), "new", 50}));
  EXPECT_TRUE(users.IsAdmin(W("Оля"), W("секрет")));  // not before the reload
  users.ClearUsers();
  users.LoadUsers();
  EXPECT_EQ(users.CheckUser(W("Оля"), W("секрет")), -1);
  EXPECT_EQ(users.CheckUser(W("Оля"), "new"), 50);
}

// Request threads check credentials while the directory is cleared and
// reloaded: every answer is the user's level or a refusal, nothing else.
TEST_P(UserLoadTest, ChecksRaceReloadsSafely) {
  CreateEmptyDatabase();
  ASSERT_TRUE(AddUserInfo({0, "admin", "pw", 1000}));
  ASSERT_TRUE(AddUserInfo({0, "viewer", "v", 1}));
  TUserManager users;
  users.LoadUsers();

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, granted{0};
  std::vector<std::thread> requests;
  for (int t = 0; t < 4; ++t)
    requests.emplace_back([&, t] {
      // Until the reloads are done (a server database's reloads are slower,
      // so a fixed number of checks could all fall between them).
      for (int i = 0; i < 50'000'000 && !stop; ++i) {
        int32_t level = t % 2 ? users.CheckUser("admin", "pw") : users.CheckUser("viewer", i % 2 ? "v" : "x");
        if (level == 1000 || level == 1) ++granted;
        else if (level != -1) ++bad;
        if (t % 2 == 0 && i % 2 == 0 && level != -1) ++bad;  // wrong password let in
      }
    });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reload at least 30 times, and on until checks have been granted between
  // reloads too (a check that ends mid-reload is refused, as it may be).
  for (int reload = 0; (reload < 30 || granted < 20) && std::chrono::steady_clock::now() < deadline; ++reload) {
    users.ClearUsers();
    users.LoadUsers();
    const int before = granted;
    Eventually([&] { return granted > before; }, std::chrono::seconds(2));  // a check between reloads
  }
  stop = true;
  for (auto& t : requests) t.join();
  EXPECT_EQ(bad, 0);
  EXPECT_GT(granted, 0);
  EXPECT_EQ(users.UserCount(), 2);
}

}  // namespace
}  // namespace lumotra::testing
