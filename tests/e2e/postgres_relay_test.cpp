// The real executable on a PostgreSQL server: the first start creates the
// tables, the administration reads them, and an outage while it runs is
// logged once and outlived. Skipped without a test server (LUMOTRA_TEST_PG).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "data/pg_support.h"
#include "data/tcp_gate_support.h"
#include "e2e/e2e_support.h"
#include "support/loopback.h"
#include "support/skip.h"
#include "support/wait.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;
using namespace lumotra::testing;

class PostgresRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMOTRA_SKIP_UNLESS(!testing::TestPgConnection().empty(), testing::kNoTestPg);
    schema_ = std::make_unique<PgSchema>();
    gate_ = std::make_unique<TcpGate>(schema_->ServerPort());
    ASSERT_TRUE(gate_->Open());
    // A page built from the Users table.
    std::ofstream(home_.Path() + "/www/admin/users_list.html") << "{users_list_table}";
  }

  std::unique_ptr<Process> Start() {
    return std::make_unique<Process>(
        std::vector<std::string>{LUMOTRA_BIN},
        std::map<std::string, std::string>{{"LUMOTRA_HOME", home_.Path()},
                                           {"LUMOTRA_DB_CONNECTION", schema_->Connection(gate_->Port())},
                                           {"LUMOTRA_DB_PASSWORD", testing::TestPgPassword()},
                                           {"LUMOTRA_ROOT_PASSWORD", kRootPassword}},
        Output());
  }
  std::string Output() const { return home_.Path() + "/server.out"; }
  // Waits for `what` in the server's output (another process writes it:
  // nothing to wait on but the file; the limit guards against a hang).
  bool WaitForOutput(const std::string& what) {
    return Eventually([&] { return ReadFile(Output()).find(what) != std::string::npos; });
  }

  TempHome home_;
  std::unique_ptr<PgSchema> schema_;
  std::unique_ptr<TcpGate> gate_;
};

TEST_F(PostgresRelayTest, FirstStartAdministrationAndAnOutage) {
  // First start: the tables are created on the server.
  {
    auto server = Start();
    ASSERT_TRUE(WaitForOutput("[HTTP Server]")) << ReadFile(Output());
    server->Stop();
  }
  std::string out = ReadFile(Output());
  EXPECT_NE(out.find("Created the database postgresql://"), std::string::npos) << out;
  EXPECT_EQ(schema_->Scalar("SELECT count(*) FROM Channels"), "1024");
  EXPECT_EQ(schema_->Scalar("SELECT UserName FROM Users"), "root");

  const int port = FreePort();
  ASSERT_TRUE(schema_->Exec("UPDATE Settings SET ServerPort=" + std::to_string(port)));
  auto server = Start();
  ASSERT_TRUE(WaitForPort(port)) << ReadFile(Output());
  EXPECT_EQ(Count(ReadFile(Output()), "Created the database"), 1u) << "the tables are created once";

  const std::string root_row = R"(<td class="cams">root</td>)";
  HttpResponse r = HttpGet(port, "/admin/users_list.html", "root", kRootPassword);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(root_row), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("</table>"), std::string::npos) << r.body;
  EXPECT_EQ(HttpGet(port, "/admin/users_list.html", "root", "wrong").status, 401);

  // The server goes away: the table comes out as its header alone, logins
  // still work from memory, and one line says what happened.
  gate_->Shut();
  for (int i = 0; i < 3; ++i) {
    r = HttpGet(port, "/admin/users_list.html", "root", kRootPassword);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find(root_row), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("</table>"), std::string::npos) << r.body;
  }
  ASSERT_TRUE(WaitForOutput("Database: cannot be opened"));

  // It comes back: the same requests see the table again.
  ASSERT_TRUE(gate_->Open());
  r = HttpGet(port, "/admin/users_list.html", "root", kRootPassword);
  EXPECT_NE(r.body.find(root_row), std::string::npos) << r.body;
  ASSERT_TRUE(WaitForOutput("Database: can be opened again"));
  EXPECT_EQ(server->Stop(), 0);

  out = ReadFile(Output());
  EXPECT_EQ(Count(out, "Database: cannot be opened"), 1u) << out;
  const std::string secret = testing::TestPgPassword();
  EXPECT_EQ(out.find(secret), std::string::npos) << "the database password is never shown";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.Path() + "/Logs")) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(ReadFile(entry.path()).find(secret), std::string::npos) << "never in a log file";
  }
}

}  // namespace
}  // namespace lumotra::e2e
