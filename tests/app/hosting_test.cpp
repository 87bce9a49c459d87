// Mode choice, switches, service control waits and the install/uninstall
// runs, over a fake service manager; the systemd manager over a fake systemctl.
#include "app/hosting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/fake_service_manager.h"
#include "app/mode_choice.h"
#include "app/service_control.h"
#include "app/service_manager_systemd.h"
#include "app/switches.h"
#include "text/strings.h"

namespace lumotra {
namespace {

using std::chrono::milliseconds;
using S = TServiceState;

// Each row pairs a command line and an installation state with the expected mode. An install or
// uninstall switch settles the choice by itself; without one, the installed state decides, and an
// unavailable service manager forces the foreground.
TEST(ModeChoice, Table) {
  struct Row {
    bool available;
    std::vector<std::string> args;
    bool installed;
    THostingMode expected;
    // Whether the installed state had to be looked up to reach the answer.
    bool manager_asked;
  } rows[] = {
      {true, {}, false, THostingMode::Foreground, true},
      {true, {}, true, THostingMode::Service, true},
      {true, {"-install"}, false, THostingMode::Service, false},
      {true, {"/install"}, false, THostingMode::Service, false},
      {true, {"-INSTALL"}, false, THostingMode::Service, false},
      {true, {" Uninstall"}, false, THostingMode::Service, false},
      {true, {"/uninstall", "-silent"}, true, THostingMode::Service, false},
      {true, {"install"}, false, THostingMode::Foreground, true},  // no switch mark: no switch
      {true, {"install"}, true, THostingMode::Service, true},
      {true, {"--install"}, false, THostingMode::Foreground, true},
      {true, {"-silent"}, false, THostingMode::Foreground, true},
      {false, {"-install"}, true, THostingMode::Foreground, false},
      {false, {}, true, THostingMode::Foreground, false},
  };
  for (const auto& row : rows) {
    // Counting the callback's runs shows that the lookup is lazy: it happens at most once, and not
    // at all when a switch or an unavailable manager has already decided.
    int asked = 0;
    const THostingMode mode = ChooseHostingMode(row.available, row.args, [&] {
      ++asked;
      return row.installed;
    });
    // Names the row in a failure message, since the loop gives all rows the same source line.
    const std::string what = (row.args.empty() ? std::string("(none)") : row.args[0]) +
                             (row.available ? " available" : " unavailable") +
                             (row.installed ? " installed" : "");
    EXPECT_EQ(mode, row.expected) << what;
    EXPECT_EQ(asked, row.manager_asked ? 1 : 0) << what;
  }
}

// Parsing is stricter here than in the mode choice: " install" with a leading space is unknown,
// while the mode table above accepts " Uninstall" as a switch.
TEST(Switches, RecognisesDashAndSlashInAnyCaseAndCollectsTheRest) {
  const TSwitches s = ParseSwitches({"/Install", "-SILENT", " install", "install", "-x"});
  EXPECT_TRUE(s.install);
  EXPECT_FALSE(s.uninstall);
  EXPECT_TRUE(s.silent);
  EXPECT_EQ(s.unknown, (std::vector<std::string>{" install", "install", "-x"}));
  EXPECT_TRUE(ParseSwitches({"-uninstall"}).uninstall);
  EXPECT_TRUE(ParseSwitches({}).unknown.empty());
  for (const char* help : {"--help", "-Help", "/help", "-h", "/?", "-?"})
    EXPECT_TRUE(ParseSwitches({help}).help) << help;
  for (const char* version : {"--version", "-VERSION", "/version"})
    EXPECT_TRUE(ParseSwitches({version}).version) << version;
  // The double dash is accepted for the long help and version words but not for "silent", and "-v"
  // is no short form of version although "-h" is one of help. Unknown arguments keep their
  // spelling and order.
  EXPECT_EQ(ParseSwitches({"--silent", "---help", "--h", "-v"}).unknown,
            (std::vector<std::string>{"--silent", "---help", "--h", "-v"}));
}

// Builds one scripted status. The hint is in milliseconds, and its default suits the tests that do
// not look at sleep lengths.
TServiceStatus St(S state, uint32_t check_point, uint32_t hint = 5000) {
  return {state, check_point, hint};
}

// The injected sleep records its argument, so the test takes no real time. Each pending status is
// followed by a sleep of its own hint: 5000, 5000, then 300. Running ends the wait with no further
// sleep.
TEST(ServiceControl, StartWaitsWhilePendingAndSleepsTheWaitHint) {
  FakeServiceManager m;
  m.installed = true;
  m.statuses = {St(S::StartPending, 1), St(S::StartPending, 1), St(S::StartPending, 2, 300),
                St(S::Running, 0)};
  std::vector<milliseconds> slept;
  EXPECT_TRUE(StartServiceAndWait(m, "", "Svc", [&](milliseconds ms) { slept.push_back(ms); }));
  EXPECT_EQ(slept,
            (std::vector<milliseconds>{milliseconds(5000), milliseconds(5000), milliseconds(300)}));
}

// A wait succeeds when the wanted state is reached and fails when a check point falls or the
// service settles elsewhere. In the first row, check points 3 and 4 each cost one sleep; then 2 is
// below 4, so the wait fails after two sleeps and the queued Running is not reached.
TEST(ServiceControl, WaitOutcomesTable) {
  struct Row {
    const char* what;
    bool start;
    bool installed, request_ok;
    // Copied into the fake in order; an empty queue makes the first query fail.
    std::deque<TServiceStatus> statuses;
    bool expected;
    size_t sleeps;
  } rows[] = {
      {"falling check point ends the wait",
       true,
       true,
       true,
       {St(S::StartPending, 3), St(S::StartPending, 4), St(S::StartPending, 2), St(S::Running, 0)},
       false,
       2},
      {"running at once", true, true, true, {St(S::Running, 0)}, true, 0},
      {"not installed", true, false, true, {St(S::Running, 0)}, false, 0},
      {"start request refused", true, true, false, {St(S::Running, 0)}, false, 0},
      {"first query fails", true, true, true, {}, false, 0},
      {"start failed: settled in stopped",
       true,
       true,
       true,
       {St(S::StartPending, 1), St(S::Stopped, 1)},
       false,
       1},
      {"stop waits for stopped",
       false,
       true,
       true,
       {St(S::StopPending, 1), St(S::StopPending, 2), St(S::Stopped, 0)},
       true,
       2},
      {"stop: check point falls",
       false,
       true,
       true,
       {St(S::StopPending, 5), St(S::StopPending, 4)},
       false,
       1},
  };
  for (auto& row : rows) {
    FakeServiceManager m;
    m.installed = row.installed;
    // One column serves both directions, as a row makes either a start or a stop request.
    m.start_ok = m.stop_ok = row.request_ok;
    m.statuses = row.statuses;
    size_t sleeps = 0;
    const auto sleep = [&](milliseconds) { ++sleeps; };
    const bool result = row.start ? StartServiceAndWait(m, "", "Svc", sleep)
                                  : StopServiceAndWait(m, "", "Svc", sleep);
    EXPECT_EQ(result, row.expected) << row.what;
    // The sleep count tells a wait that gave up at once from one that gave up later, which the
    // result alone cannot show.
    EXPECT_EQ(sleeps, row.sleeps) << row.what;
  }
}

// A check point that stands still is not a failure; a falling one is. With 200 equal pending
// statuses the wait must neither give up nor apply a smaller limit of its own, and it sleeps once
// for each of them.
TEST(ServiceControl, PendingWithSteadyCheckPointKeepsWaiting) {
  FakeServiceManager m;
  m.installed = true;
  m.statuses.assign(200, St(S::StartPending, 7));
  m.statuses.push_back(St(S::Running, 0));
  size_t sleeps = 0;
  EXPECT_TRUE(StartServiceAndWait(m, "", "Svc", [&](milliseconds) { ++sleeps; }));
  EXPECT_EQ(sleeps, 200u);
}

// An empty machine name means the local one. Any other name is refused here even though the fake
// is reachable and has the service installed.
TEST(ServiceControl, UnreachableManagerOrOtherMachine) {
  FakeServiceManager m;
  m.installed = true;
  m.statuses = {St(S::Running, 0)};
  EXPECT_TRUE(ServiceInstalled(m, "", "Svc"));
  EXPECT_FALSE(ServiceInstalled(m, "otherhost", "Svc"));
  EXPECT_FALSE(SetServiceDescription(m, "otherhost", "Svc", "x"));
  // The service is still marked as installed, so the failures below come from the lost connection
  // alone.
  m.reachable = false;
  EXPECT_FALSE(ServiceInstalled(m, "", "Svc"));
  EXPECT_FALSE(StartServiceAndWait(m, "", "Svc", [](milliseconds) {}));
  EXPECT_FALSE(SetServiceDescription(m, "", "Svc", "x"));
}

// Captures std::cout and std::cerr for the life of the object.
class CaptureOutput {
 public:
  // rdbuf(new) installs the new buffer and returns the old one, which is kept for restoring. The
  // string streams must be declared before the saved pointers: members are initialised in
  // declaration order, and these initialisers already use o_ and e_.
  CaptureOutput() : out_(std::cout.rdbuf(o_.rdbuf())), err_(std::cerr.rdbuf(e_.rdbuf())) {}
  // Restoring comes before the string streams are destroyed; otherwise std::cout and std::cerr
  // would keep pointing at dead buffers. Nested captures unwind correctly because local objects
  // are destroyed in reverse order.
  ~CaptureOutput() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  std::string out() const { return o_.str(); }
  std::string err() const { return e_.str(); }

 private:
  std::ostringstream o_, e_;
  std::streambuf* out_;
  std::streambuf* err_;
};

// The full call list pins the order: registration, start with its wait, then description. Connect
// appears three times because each of these steps connects anew.
TEST(InstallRun, RegistersThenStartsThenDescribesAndReports) {
  FakeServiceManager m;
  // Running on the first query, so the start wait ends without a real sleep.
  m.statuses = {St(S::Running, 0, 0)};
  CaptureOutput cap;
  EXPECT_EQ(RunInstall(m, "/opt/lm/lumotra", false), 0);
  const std::vector<std::string> expected{"Connect",
                                          "Install LumotraService Lumotra Service /opt/lm/lumotra",
                                          "Connect",
                                          "Exists LumotraService",
                                          "Start LumotraService",
                                          "Query LumotraService",
                                          "Connect",
                                          "SetDescription LumotraService"};
  EXPECT_EQ(m.calls, expected);
  EXPECT_EQ(m.description, "Сервис обеспечивает ретрансляцию видеопотока с IP камер");
  EXPECT_EQ(cap.out(), "Service LumotraService installed successfully\n");
  EXPECT_EQ(cap.err(), "");
}

// Once registration has succeeded, a refused start or description changes neither the exit code
// nor the output.
TEST(InstallRun, SilentSuccessSaysNothingAndHookResultsAreIgnored) {
  FakeServiceManager m;
  m.start_ok = false;  // a service that does not start still counts as installed
  m.describe_ok = false;
  CaptureOutput cap;
  EXPECT_EQ(RunInstall(m, "/opt/lm/lumotra", true), 0);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(cap.err(), "");
}

// The silent switch mutes the success message but not the error, which also carries the manager's
// LastError text.
TEST(InstallRun, FailureGoesToStandardErrorEvenWhenSilent) {
  FakeServiceManager m;
  m.install_ok = false;
  CaptureOutput cap;
  EXPECT_EQ(RunInstall(m, "/opt/lm/lumotra", true), 1);
  EXPECT_EQ(cap.out(), "");
  EXPECT_NE(cap.err().find("could not be installed: fake failure"), std::string::npos);
  // The two calls are Connect and Install.
  EXPECT_EQ(m.calls.size(), 2u);  // no start, no description after a failed registration
}

// The service is stopped, and seen to be stopped, before it is removed. As with installing, the
// removal opens its own connection.
TEST(UninstallRun, StopsThenRemoves) {
  FakeServiceManager m;
  m.installed = true;
  m.statuses = {St(S::Stopped, 0)};
  CaptureOutput cap;
  EXPECT_EQ(RunUninstall(m, false), 0);
  const std::vector<std::string> expected{
      "Connect", "Exists LumotraService",   "Stop LumotraService", "Query LumotraService",
      "Connect", "Uninstall LumotraService"};
  EXPECT_EQ(m.calls, expected);
  EXPECT_EQ(cap.out(), "Service LumotraService uninstalled successfully\n");

  FakeServiceManager gone;  // removing what is not there fails
  gone.uninstall_ok = false;
  // Takes over the streams while `cap` is still alive, so this run's error text lands here and not
  // in the first capture.
  CaptureOutput cap2;
  EXPECT_EQ(RunUninstall(gone, false), 1);
  EXPECT_NE(cap2.err().find("could not be removed"), std::string::npos);
}

// --- The systemd manager over a scripted systemctl.

class SystemdManagerTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time out of each other's directory.
  // Clearing it first removes anything left behind by an earlier run that had the same id.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("lumotra_units_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The runner replaces the real systemctl: it records each command as one space-joined line and
  // returns the scripted answer. It captures `this`, so the manager must not outlive the fixture.
  // Scripts are looked up at call time, so a test may change answers_ after creating the manager.
  TSystemdServiceManager Manager() {
    return TSystemdServiceManager(dir_.string(), [this](const std::vector<std::string>& argv) {
      std::string line;
      for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
      commands_.push_back(line);
      TCommandResult r;
      // A command without a script succeeds with empty output, so tests script just the answers
      // they depend on.
      r.exit_code = 0;
      // Matching is by prefix and does not stop at the first hit, so the last matching entry wins.
      for (const auto& [prefix, answer] : answers_)
        if (line.rfind(prefix, 0) == 0) r = answer;
      return r;
    });
  }
  // Returns an empty string when the unit file does not exist.
  std::string Unit() {
    std::ifstream in(dir_ / "LumotraService.service");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
  std::vector<std::string> commands_;
  std::vector<std::pair<std::string, TCommandResult>> answers_;
};

// Covers the written file and the command order: the load state is asked first, then systemd
// rereads its units, and then the new unit is enabled.
TEST_F(SystemdManagerTest, InstallWritesTheUnitAndEnablesIt) {
  answers_.push_back({"systemctl show --property=LoadState", {0, "not-found\n", ""}});
  auto m = Manager();
  // The space in the path shows why ExecStart is quoted below: unquoted, systemd would split it
  // into a program and an argument.
  ASSERT_TRUE(m.Install({"LumotraService", "Lumotra Service", "/opt/my lm/lumotra"}));
  EXPECT_EQ(Unit(),
            "[Unit]\nDescription=Lumotra "
            "Service\nAfter=network-online.target\nWants=network-online.target\n\n"
            "[Service]\nType=notify\nExecStart=\"/opt/my lm/lumotra\"\n\n"
            "[Install]\nWantedBy=multi-user.target\n");
  EXPECT_EQ(commands_, (std::vector<std::string>{
                           "systemctl show --property=LoadState --value LumotraService.service",
                           "systemctl daemon-reload", "systemctl enable LumotraService.service"}));
  // The script still answers "not-found", so this refusal cannot come from systemctl's reply.
  EXPECT_FALSE(m.Install({"LumotraService", "Lumotra Service", "/x"}));  // already there
  EXPECT_NE(m.LastError().find("already installed"), std::string::npos);
}

// A failed enable must undo the file already written, or a later install would find the name
// taken.
TEST_F(SystemdManagerTest, FailedEnableLeavesNoUnitBehind) {
  answers_.push_back({"systemctl show", {0, "not-found\n", ""}});
  answers_.push_back({"systemctl enable", {1, "", "Access denied\n"}});
  auto m = Manager();
  EXPECT_FALSE(m.Install({"LumotraService", "Lumotra Service", "/x"}));
  // The message joins the failed command and its error output, with the trailing newline removed.
  EXPECT_EQ(m.LastError(), "systemctl enable LumotraService.service failed: Access denied");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "LumotraService.service"));
}

TEST_F(SystemdManagerTest, DescriptionReplacesTheUnitsDescriptionInUtf8) {
  answers_.push_back({"systemctl show", {0, "not-found\n", ""}});
  auto m = Manager();
  ASSERT_TRUE(m.Install({"LumotraService", "Lumotra Service", "/x"}));
  ASSERT_TRUE(m.SetDescription("LumotraService", RuUtf8(Text::ServiceDescription)));
  const std::string unit = Unit();
  EXPECT_NE(unit.find("\nDescription=Сервис обеспечивает ретрансляцию видеопотока с IP камер\n"),
            std::string::npos);
  // The old text is gone, so the line was replaced and not merely followed by a second one.
  EXPECT_EQ(unit.find("Lumotra Service"), std::string::npos);
  EXPECT_EQ(commands_.back(), "systemctl daemon-reload");
  // A unit without a [Unit] section gets one placed in front. The percent sign is doubled because
  // systemd reads a single one as the start of a specifier.
  EXPECT_EQ(WithUnitDescription("[Service]\nType=simple\n", "50% off"),
            "[Unit]\nDescription=50%% off\n\n[Service]\nType=simple\n");
}

TEST_F(SystemdManagerTest, StatusExistsAndUninstall) {
  auto m = Manager();
  // Maps systemctl's ActiveState words to service states. "reloading" counts as running and
  // "failed" as stopped; the two transitional words carry check point 1 and the settled ones 0.
  struct Row {
    const char* active_state;
    S state;
    uint32_t check_point;
  } rows[] = {{"active", S::Running, 0},          {"reloading", S::Running, 0},
              {"activating", S::StartPending, 1}, {"deactivating", S::StopPending, 1},
              {"inactive", S::Stopped, 0},        {"failed", S::Stopped, 0}};
  for (const auto& row : rows) {
    // Assigning replaces the previous row's script. The answer ends in a newline, as command
    // output does, so the manager has to trim it before comparing.
    answers_ = {
        {"systemctl show --property=ActiveState", {0, std::string(row.active_state) + "\n", ""}}};
    const auto status = m.Query("LumotraService");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->state, row.state) << row.active_state;
    EXPECT_EQ(status->check_point, row.check_point) << row.active_state;
    // The poll interval is reported as the wait hint, so a waiting caller sleeps that long between
    // queries.
    EXPECT_EQ(status->wait_hint_ms, TSystemdServiceManager::kPollMs);
  }
  // One failing script covers all three calls: the query gives no status, the connection fails,
  // and the service counts as absent.
  answers_ = {{"systemctl show", {1, "", "Failed to connect to bus"}}};
  EXPECT_FALSE(m.Query("LumotraService").has_value());
  EXPECT_FALSE(m.Connect());
  EXPECT_FALSE(m.Exists("LumotraService"));
  answers_ = {{"systemctl show", {0, "loaded\n", ""}}};
  EXPECT_TRUE(m.Exists("LumotraService"));

  // Fails although systemctl reports the unit as loaded, because there is no file in the manager's
  // directory to remove.
  EXPECT_FALSE(m.Uninstall("LumotraService"));  // no unit file
  // The temporary stream closes at the end of the statement, so the file is complete before
  // Uninstall looks for it.
  std::ofstream(dir_ / "LumotraService.service") << "[Unit]\n";
  // Drops the earlier queries, so that front() below is the first command of this uninstall.
  commands_.clear();
  EXPECT_TRUE(m.Uninstall("LumotraService"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "LumotraService.service"));
  // Disabling comes before any other command of the removal.
  EXPECT_EQ(commands_.front(), "systemctl disable LumotraService.service");
}

}  // namespace
}  // namespace lumotra
