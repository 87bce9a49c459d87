// The real executable under abuse from loopback clients: password guessing
// from one address, connection floods.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

// A guessing run: 1000 guesses over 100 parallel connections from one address,
// root's right password at guess 700. Once locked, nothing from the address is
// checked: the right password, never verified from there, gets no 200, while
// the office login verified from the same address before the lock still does.
TEST_F(AbuseLimitsTest, GuessingPastTheLockNeverSucceeds) {
  ASSERT_TRUE(AddUserInfo(TUserInfo{0, "office", "office-pass", 1}));
  StartWith({});
  // root's password verified from another address: no shortcut for the guesser.
  ASSERT_EQ(Status("root", kRootPassword, "127.0.0.2"), 200);
  ASSERT_EQ(Status("office", "office-pass"), 200);
  constexpr int kGuesses = 1000, kConnections = 100, kRight = 700;
  // Before the lock the first guesses queue for slow hash checks; on a busy
  // machine a client may give up on one (status 0): that is no answer, and no 200.
  std::atomic<int> next{0}, granted{0}, refused{0}, unanswered{0}, right{-1};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> guessers;
  for (int c = 0; c < kConnections; ++c)
    guessers.emplace_back([&] {
      for (int i; (i = next++) < kGuesses;) {
        const int status =
            Status("root", i == kRight ? kRootPassword : "guess-" + std::to_string(i));
        granted += status == 200;
        refused += status == 401;
        unanswered += status == 0;
        if (i == kRight) right = status;
      }
    });
  for (auto& t : guessers) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "guessing run: %d guesses in %.1f s (%.0f/s): %d granted, %d refused, %d unanswered\n",
      kGuesses, seconds, kGuesses / seconds, granted.load(), refused.load(), unanswered.load());
  EXPECT_EQ(granted.load(), 0);
  EXPECT_EQ(right.load(), 401) << "root's right password, never verified from this address";
  EXPECT_EQ(refused.load() + unanswered.load(), kGuesses);
  EXPECT_EQ(Status("root", kRootPassword), 401) << "locked: the right password is not checked";
  EXPECT_EQ(Status("office", "office-pass"), 200) << "verified from this address before the lock";
  EXPECT_EQ(Status("root", kRootPassword, "127.0.0.2"), 200) << "another address";
  relay_.StopServer();
  int warnings = 0;
  for (const std::string& line : LogFileLines(relay_.Home()))
    warnings += line.find("[WRN]") != std::string::npos &&
                line.find("failed logins from 127.0.0.1") != std::string::npos;
  EXPECT_EQ(warnings, 1);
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

int OpenDescriptors(pid_t pid) {
  std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd");
  return static_cast<int>(std::distance(begin(fds), end(fds)));
}

// Idle sockets from one address past its limit are closed once the grace has
// passed, the newest kept; a new connection of that address displaces its
// oldest idle one and is served; another client is served meanwhile; the
// server's threads come back to where they were as soon as the clients have gone.
TEST_F(AbuseLimitsTest, AddressOverItsIdleLimitKeepsItsNewestAndIsStillServed) {
  StartWith({{"LUMOTRA_MAX_PENDING_PER_ADDRESS", "4"}, {"LUMOTRA_REQUEST_GRACE_MS", "500"}});
  const pid_t server = relay_.ServerPid();
  const int baseline = ThreadCount(server);
  ASSERT_EQ(Status("root", kRootPassword), 200);

  Sockets idle;
  for (int i = 0; i < 40; ++i) idle.fds.push_back(ConnectLoopback(relay_.Port()));
  // The server gives up on them once the 500 ms grace has passed.
  EXPECT_TRUE(Eventually([&] { return ClosedNow(idle.fds) >= 36; }));
  EXPECT_EQ(ClosedNow(idle.fds), 36) << "all but the address's 4 newest";
  EXPECT_EQ(ClosedNow({idle.fds.end() - 4, idle.fds.end()}), 0);

  // Each new one of the address displaces its oldest idle one.
  Sockets late;
  late.fds.push_back(ConnectLoopback(relay_.Port()));
  EXPECT_TRUE(Eventually([&] { return ClosedNow(idle.fds) == 37; }));
  EXPECT_FALSE(ClosedByServer(late.fds.back(), 300ms));
  EXPECT_EQ(Status("root", kRootPassword), 200) << "the idling address itself";
  EXPECT_EQ(Status("root", kRootPassword, "127.0.0.2"), 200) << "a request from another client";

  idle.CloseAll();
  late.CloseAll();
  const int after = ThreadsDownTo(server, baseline);
  EXPECT_LE(after, baseline) << "threads of finished connections were kept";
  RecordProperty("server_threads_baseline", baseline);
  RecordProperty("server_threads_after_clients_left", after);
}

// Idle connections from many addresses (60 from each of 70) near the cap are
// shed oldest first: a request from a 71st address is served, and so is one
// from an address holding 64 idle sockets; threads and descriptors come back.
TEST_F(AbuseLimitsTest, IdleFloodFromManyAddressesLocksNobodyOut) {
  constexpr int kAddresses = 70, kPerAddress = 60, kHeld = 64;
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlim_t needed = kAddresses * kPerAddress + kHeld + 256;
  if (files.rlim_cur < needed) {
    files.rlim_cur = std::min(files.rlim_max, needed);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  ASSERT_GE(files.rlim_cur, needed) << "the hard open-file limit is too low for this test";
  StartWith({});
  const pid_t server = relay_.ServerPid();
  ASSERT_EQ(Status("root", kRootPassword, "127.0.1.1"), 200);
  const int threads = ThreadCount(server);
  const int descriptors = OpenDescriptors(server);
  auto timed = [&](const std::string& from) {
    const auto start = std::chrono::steady_clock::now();
    const int status = Status("root", kRootPassword, from);
    std::printf("  request from %s: %d in %.0f ms\n", from.c_str(), status,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
    return status;
  };

  Sockets held;  // one address's idle sockets, past the grace
  for (int i = 0; i < kHeld; ++i) held.fds.push_back(ConnectLoopback(relay_.Port(), "127.0.0.9"));
  std::this_thread::sleep_for(3200ms);
  EXPECT_EQ(timed("127.0.0.9"), 200) << "an address holding 64 idle sockets";

  Sockets flood;
  for (int a = 0; a < kAddresses; ++a)
    for (int i = 0; i < kPerAddress; ++i)
      flood.fds.push_back(ConnectLoopback(relay_.Port(), "127.0.0." + std::to_string(10 + a)));
  EXPECT_EQ(std::count(flood.fds.begin(), flood.fds.end(), -1), 0);
  // At once (behind the flood in the accept queue), and once the server has taken it in.
  EXPECT_EQ(timed("127.0.0.80"), 200) << "a 71st address";
  EXPECT_EQ(timed("127.0.0.9"), 200) << "the address holding idle sockets, during the flood";
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(timed("127.0.0.81"), 200) << "another new address";
  EXPECT_EQ(timed("127.0.0.9"), 200);

  held.CloseAll();
  flood.CloseAll();
  EXPECT_LE(ThreadsDownTo(server, threads), threads);
  int now = OpenDescriptors(server);
  EXPECT_TRUE(Eventually([&] { return (now = OpenDescriptors(server)) <= descriptors; }))
      << now << " > " << descriptors;
  EXPECT_EQ(Status("root", kRootPassword, "127.0.1.1"), 200);
}

// At the cap an idle connection makes room for a request; open streams are
// never dropped, and only a server whose every connection is a stream answers 503.
TEST_F(AbuseLimitsTest, AtTheCapIdleConnectionsMakeRoomAndStreamsStay) {
  StartWith({{"LUMOTRA_MAX_CONNECTIONS", "3"}, {"LUMOTRA_REQUEST_GRACE_MS", "60000"}});
  std::vector<std::unique_ptr<HttpClient>> streams;
  auto open_stream = [&] {
    auto stream = std::make_unique<HttpClient>(relay_.Port());
    for (int i = 0; i < 40; ++i) {  // the first tries may find the camera starting
      if (stream->Open("/mjpeg?channel=1&fps=10", "root", kRootPassword) &&
          stream->ReadUntil("--myboundary", 500ms))
        break;
    }
    streams.push_back(std::move(stream));
  };
  open_stream();
  open_stream();
  // The earlier tries' connections close once their first frame finds them gone.
  ASSERT_TRUE(Eventually([&] { return OpenConnections(relay_.Port(), "127.0.0.3") == 3; }));
  Sockets idle;
  idle.fds.push_back(ConnectLoopback(relay_.Port(), "127.0.0.10"));
  EXPECT_FALSE(ClosedByServer(idle.fds[0], 300ms))
      << "below the cap an idle connection has its grace";
  open_stream();  // the third connection: at the cap, the idle one makes room
  EXPECT_TRUE(Eventually([&] { return ClosedNow(idle.fds) == 1; }));
  EXPECT_TRUE(streams.back()->Data().find("--myboundary") != std::string::npos);
  EXPECT_EQ(Status("root", kRootPassword, "127.0.0.3"), 503)
      << "three streams: nothing to displace";
  for (auto& stream : streams) {
    const size_t before = stream->Data().size();
    EXPECT_TRUE(stream->ReadAtLeast(10000, 3s)) << "an open stream goes on";
    EXPECT_GT(stream->Data().size(), before);
  }
  streams.pop_back();
  EXPECT_TRUE(Eventually([&] { return Status("root", kRootPassword, "127.0.0.3") == 200; }));
}

}  // namespace
}  // namespace lumotra::e2e
