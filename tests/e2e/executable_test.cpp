// The real executable in a temporary home folder: log files, start and stop
// lines, exit code, the optional lmlog.props.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "data/database_setup.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/wait.h"

namespace lumotra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until `file` contains `text` (another process writes it: nothing to
// wait on but the file); the limit guards against a hang.
bool WaitForText(const fs::path& file, const std::string& text, std::chrono::seconds limit = 20s) {
  return testing::Eventually([&] { return ReadAll(file).find(text) != std::string::npos; }, limit);
}

// The server in `home`, its standard output and error in files there unless
// the options say otherwise; NOTIFY_SOCKET and INVOCATION_ID are not inherited.
class ServerProcess {
 public:
  ServerProcess(const fs::path& home, const std::vector<std::string>& args,
                testing::ProcessOptions options = {})
      : home_(home), process_(Argv(args), WithDefaults(home, std::move(options))) {}

  // SIGTERM (or another signal), then the exit code (-1: it had to be killed
  // or died of a signal).
  int Stop(int signal = SIGTERM) { return process_.Stop(20s, signal); }
  // The exit code once it ends by itself (-1 when it had to be killed).
  int Wait() { return process_.Wait(20s); }

  std::string Stdout() const { return ReadAll(home_ / "stdout.txt"); }
  std::string Stderr() const { return ReadAll(home_ / "stderr.txt"); }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{LUMOTRA_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  static testing::ProcessOptions WithDefaults(const fs::path& home, testing::ProcessOptions o) {
    o.env["LUMOTRA_HOME"] = home.string();
    o.unset_env = {"NOTIFY_SOCKET", "INVOCATION_ID"};  // an option's env sets them again
    if (o.stdout_fd < 0 && !o.close_stdout) o.stdout_file = (home / "stdout.txt").string();
    o.stderr_file = (home / "stderr.txt").string();
    return o;
  }

  fs::path home_;
  testing::Process process_;
};

// Log file names begin with the machine's name, at most 15 characters of it.
std::string MachineName() {
  utsname u{};
  uname(&u);
  return std::string(u.nodename).substr(0, 15);
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("lumotra_home_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    PrepareDatabaseOnAFreePort();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &tm);
    day_ = day;
  }
  void TearDown() override { fs::remove_all(home_); }

  // The server listens on the port of the Settings row: each run gets a free
  // port, so that tests running at the same time never clash.
  void PrepareDatabaseOnAFreePort() {
    const char* old_home = std::getenv("LUMOTRA_HOME");
    const std::string saved = old_home ? old_home : "";
    setenv("LUMOTRA_HOME", home_.c_str(), 1);
    EnsureDatabase(nullptr);
    TProgramSettings settings;
    EXPECT_TRUE(GetSettings(settings));
    port_ = settings.ServerPort = testing::FreePort();
    EXPECT_TRUE(SaveSettings(settings));
    if (old_home)
      setenv("LUMOTRA_HOME", saved.c_str(), 1);
    else
      unsetenv("LUMOTRA_HOME");
  }

  fs::path LogFile(int index) const {
    char name[64];
    std::snprintf(name, sizeof name, "_LM_01_%s_%04d.txt", day_.c_str(), index);
    return home_ / "Logs" / day_ / (MachineName() + name);
  }

  fs::path home_;
  std::string day_;
  int port_ = 0;  // the server's, from the Settings row
};

TEST_F(ProcessTest, LogsStartAndStopInTheDailyFileAndExitsZero) {
  ServerProcess server(home_, {});
  ASSERT_TRUE(WaitForText(LogFile(1), "Log started")) << server.Stderr();
  EXPECT_EQ(server.Stop(), 0);

  const std::string log = ReadAll(LogFile(1));
  const std::string line =
      R"(\[(\d+) *\] \(\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d\):\{0x[0-9A-F]{8}     \} )";
  const std::regex whole(
      "Log location=\"" + LogFile(1).string() + "\"\r\n" +
      R"(\[20000\] \(\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d\):\{0x[0-9A-F]{8}     \} \[INF\] Log started)"
      "\r\n(" +
      line + ".*\r\n)*" +
      R"(\[10000\] \(\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d\):\{0x[0-9A-F]{8}     \} \[DBG\] Log Stopped)"
      "\r\n");
  EXPECT_TRUE(std::regex_match(log, whole)) << log;
  // The console gets the same lines, without colours: standard output is no terminal here.
  EXPECT_NE(server.Stdout().find("[INF] Log started\r\n"), std::string::npos);
  EXPECT_EQ(server.Stdout().find('\x1b'), std::string::npos);
  EXPECT_EQ(server.Stderr(), "");
}

TEST_F(ProcessTest, SecondRunWritesTheNextIndexAndUnknownSwitchesAreReported) {
  {
    ServerProcess first(home_, {});
    ASSERT_TRUE(WaitForText(LogFile(1), "Log started"));
    ASSERT_EQ(first.Stop(), 0);
  }
  const std::string first_log = ReadAll(LogFile(1));
  ServerProcess second(home_, {"-bogus"});
  ASSERT_TRUE(WaitForText(LogFile(2), "Log started")) << second.Stderr();
  EXPECT_EQ(second.Stop(), 0);
  EXPECT_EQ(ReadAll(LogFile(1)), first_log);
  EXPECT_NE(ReadAll(LogFile(2)).find("[DBG] Log Stopped\r\n"), std::string::npos);
  EXPECT_NE(second.Stderr().find("unknown switch \"-bogus\""), std::string::npos);
}

// Asked what it takes, the program answers and starts nothing: no database,
// no log, no listening socket.
TEST_F(ProcessTest, HelpAndVersionAnswerAndStartNothing) {
  const fs::path empty = home_ / "empty";
  fs::create_directories(empty);
  for (const std::string arg : {"--help", "-HELP", "/?"}) {
    ServerProcess help(empty, {arg});
    EXPECT_EQ(help.Wait(), 0) << arg;
    const std::string text = help.Stdout();
    for (const char* item :
         {"-install", "-uninstall", "-silent", "--version", "LUMOTRA_HOME", "LUMOTRA_ROOT_PASSWORD",
          "LUMOTRA_DB_CONNECTION", "LUMOTRA_MAX_CONNECTIONS", "LUMOTRA_REQUEST_GRACE_MS",
          "LUMOTRA_LISTEN_ADDRESS", "LUMOTRA_TRUSTED_PROXIES",
          "DB/db.sqlite", "Logs/", "www/", "lmlog.props"})
      EXPECT_NE(text.find(item), std::string::npos) << arg << " lacks " << item;
    EXPECT_EQ(help.Stderr(), "");
  }
  ServerProcess version(empty, {"--version"});
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_TRUE(std::regex_match(version.Stdout(), std::regex("lumotra \\d+\\.\\d+\\.\\d+\n")))
      << version.Stdout();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(empty))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"stderr.txt", "stdout.txt"}))
      << "nothing but the captured output";
}

// A port that cannot be bound at start, or a limit out of its range, is one
// clear line on standard error and a failed exit; nothing keeps running.
TEST_F(ProcessTest, StartThatCannotServeIsOneErrorAndAFailedExit) {
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  {
    ServerProcess server(home_, {});
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_EQ(server.Stderr(), "lumotra: Could not bind port " + std::to_string(port_) +
                                   ": Address already in use\n");
  }
  close(taken);

  struct Row {
    const char* name;
    const char* value;
  } rows[] = {{"LUMOTRA_MAX_CONNECTIONS", "2147483648"},
              {"LUMOTRA_MAX_PENDING_PER_ADDRESS", "4294967296"},
              {"LUMOTRA_LOGIN_WINDOW_SECONDS", "soon"}};
  for (const auto& r : rows) {
    testing::ProcessOptions options;
    options.env[r.name] = r.value;
    ServerProcess server(home_, {}, options);
    EXPECT_EQ(server.Wait(), 1) << r.name;
    const std::string err = server.Stderr();
    EXPECT_EQ(err.rfind(std::string("lumotra: ") + r.name + "=\"" + r.value + "\" is ", 0), 0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(ProcessTest, UnreadableConfigurationIsReportedAndTheProcessGoesOn) {
  fs::create_directories(home_ / "lmlog.props");  // exists, but cannot be read as a file
  ServerProcess server(home_, {});
  const std::string props = (home_ / "lmlog.props").string();
  ASSERT_TRUE(WaitForText(home_ / "stderr.txt", "Ignoring configuration file \"" + props + "\""));
  EXPECT_EQ(server.Stop(), 0);
  const std::string err = server.Stderr();
  EXPECT_NE(err.find("Couldn't read configuration file \"" + props + "\" - Is a directory"),
            std::string::npos)
      << err;
  EXPECT_LT(err.find("Couldn't read"), err.find("Ignoring"));
  EXPECT_FALSE(fs::exists(home_ / "Logs"));  // logging stays unconfigured
}

TEST_F(ProcessTest, WithoutStandardOutputTheConsoleIsReportedAndFilesStillLog) {
  testing::ProcessOptions no_stdout;
  no_stdout.close_stdout = true;
  ServerProcess server(home_, {}, no_stdout);
  ASSERT_TRUE(WaitForText(LogFile(1), "Log started")) << server.Stderr();
  EXPECT_EQ(server.Stop(), 0);
  const std::string err = server.Stderr();
  EXPECT_NE(err.find("Console is unaccessable"), std::string::npos) << err;
  EXPECT_EQ(err.find("Console is unaccessable"), err.rfind("Console is unaccessable"));  // once
  const std::string log = ReadAll(LogFile(1));
  EXPECT_EQ(log.rfind("Log location=", 0), 0u);
  EXPECT_EQ(log.find("Log started"),
            log.rfind("Log started"));  // no console line went into the file
}

// Reads what arrives on `fd` for up to `limit`, until `until` shows up.
std::string ReadUntil(int fd, const std::string& until, std::chrono::milliseconds limit) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST_F(ProcessTest, OnATerminalLinesAreColouredAndCtrlCStops) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  testing::ProcessOptions on_terminal;
  on_terminal.stdout_fd = slave;
  ServerProcess server(home_, {}, on_terminal);
  close(slave);
  const std::string started = ReadUntil(master, "Log started", 20s);
  EXPECT_NE(started.find("\x1b[92m[20000] ("), std::string::npos) << started;
  EXPECT_EQ(server.Stop(SIGINT), 0);
  // The process has ended: its last lines are written already (2 s: a hang guard).
  const std::string rest = started + ReadUntil(master, "Log Stopped", 2s);
  close(master);
  EXPECT_NE(rest.find("[INF] Log started\x1b[39m\r"), std::string::npos);
  EXPECT_NE(rest.find("\x1b[97m[10000] ("), std::string::npos);
  EXPECT_NE(rest.find("[DBG] Log Stopped\x1b[39m\r"), std::string::npos);
}

TEST_F(ProcessTest, TellsSystemdWhenReadyAndWhenStopping) {
  const std::string path = (home_ / "notify.sock").string();
  const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  testing::ProcessOptions notified;
  notified.env["NOTIFY_SOCKET"] = path;
  ServerProcess server(home_, {}, notified);
  EXPECT_NE(ReadUntil(sock, "READY=1", 20s).find("READY=1"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
  // Sent before the process ended (2 s: a hang guard).
  EXPECT_NE(ReadUntil(sock, "STOPPING=1", 2s).find("STOPPING=1"), std::string::npos);
  close(sock);
  EXPECT_NE(ReadAll(LogFile(1)).find("[DBG] Log Stopped"), std::string::npos);
}

TEST_F(ProcessTest, ConfigurationFileReplacesTheBuiltInOne) {
  std::ofstream(home_ / "lmlog.props") << "log4d.rootLogger=info,file\r\n"
                                          "log4d.appender.file=TDailyRollingFileAppender\r\n"
                                          "log4d.appender.file.rootFolder=elsewhere\r\n"
                                          "log4d.appender.file.fileNamePattern=run_%i{2}.log\r\n"
                                          "log4d.appender.file.layout=TLogPatternLayout\r\n"
                                          "log4d.appender.file.layout.pattern=%p %m%n\r\n";
  ServerProcess server(home_, {});
  ASSERT_TRUE(WaitForText(home_ / "elsewhere" / "run_01.log", "INF Log started"))
      << server.Stderr();
  EXPECT_EQ(server.Stop(), 0);
  // The root logger is at info: the debug stop line is filtered out.
  EXPECT_EQ(ReadAll(home_ / "elsewhere" / "run_01.log").find("Log Stopped"), std::string::npos);
  EXPECT_FALSE(fs::exists(home_ / "Logs"));
  EXPECT_EQ(server.Stdout(), "");  // no console appender configured
}

}  // namespace
}  // namespace lumotra
