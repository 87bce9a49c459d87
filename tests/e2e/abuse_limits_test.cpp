// The real executable under abuse from loopback clients: password guessing
// from one address, connection floods.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/record_ops.h"
#include "data/records.h"
#include "e2e_support.h"
#include "http/metrics_text.h"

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

// The server closed (or reset) the connection within `wait`.
bool ClosedByServer(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

int ThreadCount(pid_t pid) {
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task");
  return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// Waits for the server's threads to come down to `count` (an idle connection
// thread ends 2 s after its last request); the count seen last.
int ThreadsDownTo(pid_t pid, int count) {
  int now = ThreadCount(pid);
  Eventually([&] { return (now = ThreadCount(pid)) <= count; });
  return now;
}

// How many of `fds` the server has closed (or reset) by now.
int ClosedNow(const std::vector<int>& fds) {
  int closed = 0;
  for (int fd : fds) closed += ClosedByServer(fd, 0ms);
  return closed;
}

// The server's gauge of open connections, as a scrape from `from` reads it
// (the scrape's own connection included); -1 when it did not answer.
int OpenConnections(int port, const std::string& from) {
  const auto samples = testing::ParseMetrics(HttpGet(port, "/metrics", "root", kRootPassword, from).body);
  if (!samples || !samples->count("lumotra_open_connections")) return -1;
  return static_cast<int>(samples->at("lumotra_open_connections"));
}

struct Sockets {
  std::vector<int> fds;
  ~Sockets() { CloseAll(); }
  void CloseAll() {
    for (int fd : fds) close(fd);
    fds.clear();
  }
};

// Idle sockets from one address past its limit are closed once the grace has
// passed, and its new connections at once, while another client's request is
// answered; the server's threads come back to where they were as soon as the
// clients have gone.
TEST_F(AbuseLimitsTest, IdleSocketsPastTheAddressLimitAreClosedAndThreadsComeBack) {
  StartWith({{"LUMOTRA_MAX_PENDING_PER_ADDRESS", "4"}, {"LUMOTRA_REQUEST_GRACE_MS", "500"}});
  const pid_t server = relay_.ServerPid();
  const int baseline = ThreadCount(server);
  ASSERT_EQ(Status("root", kRootPassword), 200);

  Sockets idle;
  for (int i = 0; i < 40; ++i) idle.fds.push_back(ConnectLoopback(relay_.Port()));
  // The server gives up on them once the 500 ms grace has passed.
  EXPECT_TRUE(Eventually([&] { return ClosedNow(idle.fds) >= 36; }));
  std::vector<size_t> open;
  for (size_t i = 0; i < idle.fds.size(); ++i)
    if (!ClosedByServer(idle.fds[i], 0ms)) open.push_back(i);
  EXPECT_EQ(open, (std::vector<size_t>{0, 1, 2, 3})) << "all but the address's 4 oldest are closed";

  int closed_at_once = 0;
  Sockets late;
  for (int i = 0; i < 10; ++i) {
    late.fds.push_back(ConnectLoopback(relay_.Port()));
    closed_at_once += ClosedByServer(late.fds.back(), 500ms);
  }
  EXPECT_EQ(closed_at_once, 10);
  EXPECT_EQ(Status("root", kRootPassword, "127.0.0.2"), 200) << "a request from another client";
  const std::string metrics = HttpGet(relay_.Port(), "/metrics", "root", kRootPassword, "127.0.0.2").body;
  EXPECT_NE(metrics.find("\nlumotra_refused_connections_total 46\n"), std::string::npos) << metrics;

  idle.CloseAll();
  late.CloseAll();
  // Served once the server has seen its idle sockets close.
  EXPECT_TRUE(Eventually([&] { return Status("root", kRootPassword) == 200; }))
      << "the flooding address, once its idle sockets are gone";
  const int after = ThreadsDownTo(server, baseline);
  EXPECT_LE(after, baseline) << "threads of finished connections were kept";
  RecordProperty("server_threads_baseline", baseline);
  RecordProperty("server_threads_after_clients_left", after);
}

// Past the global limit a new connection gets a 503 at once; open streams are
// never dropped to make room, and once connections close the server answers again.
TEST_F(AbuseLimitsTest, GlobalLimitAnswers503AndKeepsOpenStreams) {
  StartWith({{"LUMOTRA_MAX_CONNECTIONS", "12"}, {"LUMOTRA_REQUEST_GRACE_MS", "60000"}});
  HttpClient stream(relay_.Port());
  ASSERT_TRUE(stream.Open("/mjpeg?channel=1&fps=10", "root", kRootPassword));
  for (int i = 0; i < 40 && !stream.ReadUntil("--myboundary", 500ms); ++i)
    ASSERT_TRUE(stream.Open("/mjpeg?channel=1&fps=10", "root", kRootPassword));  // cameras starting
  // The earlier tries' connections close once their first frame finds them
  // gone: then the stream (and the scrape) alone are open.
  ASSERT_TRUE(Eventually([&] { return OpenConnections(relay_.Port(), "127.0.0.3") == 2; }));
  Sockets idle;
  for (int i = 0; i < 11; ++i) idle.fds.push_back(ConnectLoopback(relay_.Port(), "127.0.0." + std::to_string(10 + i)));
  // Refused once the server has counted the eleven.
  EXPECT_TRUE(Eventually([&] { return Status("root", kRootPassword, "127.0.0.3") == 503; }));
  const size_t before = stream.Data().size();
  EXPECT_TRUE(stream.ReadAtLeast(10000, 3s)) << "the open stream goes on";
  EXPECT_GT(stream.Data().size(), before);
  idle.CloseAll();
  EXPECT_TRUE(Eventually([&] { return Status("root", kRootPassword, "127.0.0.3") == 200; }));
}

}  // namespace
}  // namespace lumotra::e2e
