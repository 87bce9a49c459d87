// What only a database server has: a shared first start, logins it refuses,
// and outages while the relay runs.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "data/data_support.h"
#include "data/database.h"
#include "data/database_setup.h"
#include "data/record_ops.h"
#include "data/session.h"
#include "data/table_reads.h"
#include "data/tcp_gate_support.h"
#include "data/user_manager.h"
#include "support/virtual_clock.h"

namespace lumotra::testing {
namespace {

// The log lines written while it lives.
class LogCapture {
 public:
  LogCapture() { SetLogSink(&Sink); }
  ~LogCapture() {
    SetLogSink(nullptr);
    Lines().clear();
  }
  static std::vector<std::pair<int, std::string>> Take() {
    std::lock_guard lock(Mutex());
    return std::exchange(Lines(), {});
  }

 private:
  static void Sink(int level, std::string_view line) {
    std::lock_guard lock(Mutex());
    Lines().emplace_back(level, std::string(line));
  }
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<int, std::string>>& Lines() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
  }
};

class PostgresTest : public HomeFolderTest {
 protected:
  Backend TestBackend() const override { return Backend::kPostgres; }

  // Every kind of operation, each expected to fail the quiet way.
  void ExpectQuietFailures() {
    TProgramSettings settings;
    EXPECT_FALSE(GetSettings(settings));
    EXPECT_FALSE(SaveSettings({81, "/a", "/b"}));
    EXPECT_FALSE(AddCamInfo({}));
    EXPECT_EQ(FindUserID("root"), 0);
    std::vector<TChannelInfo> channels;
    EXPECT_FALSE(GetChannelInfoList(channels));
    EXPECT_TRUE(ReadUserNames().rows.empty());
    TUserManager users;
    users.LoadUsers();
    EXPECT_EQ(users.UserCount(), 0);
  }
};

// Relays that start at once against one new database create it once.
TEST_F(PostgresTest, RelaysStartingAtOnceCreateTheTablesOnce) {
  setenv("LUMOTRA_ROOT_PASSWORD", "root-secret", 1);
  std::atomic<int> created{0};
  std::vector<std::thread> relays;
  for (int i = 0; i < 4; ++i)
    relays.emplace_back([&] {
      if (EnsureDatabase(nullptr)) ++created;
    });
  for (auto& t : relays) t.join();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM Users"), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM Channels"), "1024");
  EXPECT_EQ(Scalar("SELECT count(*) FROM Cams"), "1");
}

TEST_F(PostgresTest, TablesThatExistInPartAreLeftAlone) {
  Exec("CREATE TABLE Users (UserID INTEGER, UserName TEXT); INSERT INTO Users VALUES (5, 'kept');");
  LogCapture log;
  EXPECT_FALSE(EnsureDatabase(nullptr));
  auto lines = LogCapture::Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, log_level::kError);
  EXPECT_NE(lines[0].second.find("1 of the 6 tables exist"), std::string::npos) << lines[0].second;
  EXPECT_EQ(Scalar("SELECT count(*) FROM Users"), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()"), "1");
  EXPECT_FALSE(std::filesystem::exists(home_ + "DB/initial-root-password"));
}

// A connection the server refuses, or one that cannot be used at all: every
// operation fails quietly, the outage is logged once and clearly, and the
// password appears in no line.
TEST_F(PostgresTest, RefusedLoginsAndUnusableConnectionStrings) {
  CreateSeededDatabase();
  const std::string good = getenv("LUMOTRA_DB_CONNECTION");
  const std::string password = TestPgPassword();
  struct Case {
    std::string connection, password, expected;
  } cases[] = {
      {good, "wrong-password", "password authentication failed"},
      {good + " user=nobody_here", password, "password authentication failed for user \"nobody_here\""},
      {good + " dbname=no_such_database", password, "database \"no_such_database\" does not exist"},
      {"postgresql://hst=127.0.0.1", password, "invalid connection option \"hst\""},
      // The server's password slipped into the string: masked in the message that quotes it.
      {"postgresql://host=127.0.0.1 " + password + " x", password, "invalid connection option \"***"},
      {"postgres://" + good.substr(good.find("://") + 3), password, "must begin with postgresql://"},
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    setenv("LUMOTRA_DB_CONNECTION", good.c_str(), 1);
    setenv("LUMOTRA_DB_PASSWORD", password.c_str(), 1);
    TProgramSettings settings;
    ASSERT_TRUE(GetSettings(settings));  // reachable: the next failure starts an outage
    LogCapture::Take();

    setenv("LUMOTRA_DB_CONNECTION", c.connection.c_str(), 1);
    setenv("LUMOTRA_DB_PASSWORD", c.password.c_str(), 1);
    ExpectQuietFailures();
    EXPECT_FALSE(EnsureDatabase(nullptr));
    auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u) << "one line for the outage";
    EXPECT_EQ(lines[0].first, log_level::kError);
    EXPECT_NE(lines[0].second.find("Database: cannot be opened"), std::string::npos) << lines[0].second;
    EXPECT_NE(lines[0].second.find(c.expected), std::string::npos) << lines[0].second;
    for (const auto& [level, line] : lines) {
      EXPECT_EQ(line.find(password), std::string::npos) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }
}

// The server goes away while the relay runs and comes back: operations fail
// quietly meanwhile, one line says so, one says it is back, nothing is lost.
TEST_F(PostgresTest, OutageMidRunAndRecovery) {
  CreateSeededDatabase();
  TcpGate gate(schema_->ServerPort());
  ASSERT_TRUE(gate.Open());
  setenv("LUMOTRA_DB_CONNECTION", schema_->Connection(gate.Port()).c_str(), 1);
  ASSERT_TRUE(SetChannelState(3, 0));
  TUserManager users;
  users.LoadUsers();
  ASSERT_EQ(users.UserCount(), 1);

  LogCapture log;
  VirtualClock clock;  // the directory's retry period runs on it
  gate.Shut();
  for (int round = 0; round < 3; ++round) ExpectQuietFailures();
  TUserManager during;
  during.LoadUsers();
  EXPECT_EQ(during.CheckUser("root", "root-secret"), -1);
  auto lines = LogCapture::Take();
  ASSERT_EQ(lines.size(), 1u) << "one line for the whole outage";
  EXPECT_EQ(lines[0].first, log_level::kError);
  EXPECT_NE(lines[0].second.find("Connection refused"), std::string::npos) << lines[0].second;

  ASSERT_TRUE(gate.Open());
  TChannelInfo channel;
  ASSERT_TRUE(GetChannelInfo(3, channel));
  EXPECT_FALSE(channel.ChannelState);
  EXPECT_GT(FindUserID("ROOT"), 0);
  lines = LogCapture::Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, log_level::kInfo);
  EXPECT_EQ(lines[0].second, "Database: can be opened again");
  // The directory whose load failed logs in once the server is back and its
  // retry period has passed.
  EXPECT_EQ(during.CheckUser("root", "root-secret"), -1);
  ASSERT_TRUE(clock.Advance(TUserManager::kRetryLoad, 0));
  EXPECT_EQ(during.CheckUser("root", "root-secret"), 1000);
  EXPECT_EQ(users.CheckUser("root", "root-secret"), 1000);
}

// A statement the server holds (here: behind a lock another session keeps)
// fails the operation after the statement limit; it never holds it for ever.
TEST_F(PostgresTest, AStatementTheServerHoldsFailsAfterTheLimit) {
  CreateSeededDatabase();
  soci::session blocker;
  OpenSession(blocker);
  soci::transaction hold(blocker);
  blocker << "LOCK TABLE Users IN ACCESS EXCLUSIVE MODE";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(AddUserInfo({0, "late", "pw", 5}));
  const auto took =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  std::cout << "[timeout] the held insert failed after " << took.count() << " s\n";
  EXPECT_LT(took.count(), 60) << "held far beyond the statement limit";
  hold.rollback();
  EXPECT_TRUE(AddUserInfo({0, "late", "pw", 5}));
}

}  // namespace
}  // namespace lumotra::testing
