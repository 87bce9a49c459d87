#include "app/hosting.h"

#include <pthread.h>
#include <sys/resource.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/log_setup.h"
#include "app/mode_choice.h"
#include "app/server_limits.h"
#include "app/service_control.h"
#include "app/service_manager_systemd.h"
#include "app/lumotra.h"
#include "app/switches.h"
#include "app/usage.h"
#include "base/log.h"
#include "base/owner_loop.h"
#include "base/thread_role.h"
#include "data/database.h"
#include "data/database_setup.h"
#include "http/http_server.h"
#include "sysinfo/home_folder.h"
#include "sysinfo/os_description.h"
#include "text/strings.h"

namespace lumotra {
namespace {

// systemd hands a service these; a process started by hand has neither.
bool StartedByServiceManager() {
  return std::getenv("NOTIFY_SOCKET") != nullptr || std::getenv("INVOCATION_ID") != nullptr;
}

int RunServiceMode(const TSwitches& switches, TServiceManager& manager) {
  if (switches.install) return RunInstall(manager, ExecutablePath(), switches.silent);
  if (switches.uninstall) return RunUninstall(manager, switches.silent);
  if (!StartedByServiceManager()) {
    std::cerr << "lumotra: the service " << kServiceName
              << " is installed, so this program runs only as that service: use \"systemctl start "
              << kServiceName
              << "\", or remove the service with -uninstall to run it in the foreground\n";
    return 1;
  }
  return RunOwnerLoop();
}

int RunHosting(const std::vector<std::string>& args) {
  const TSwitches switches = ParseSwitches(args);
  for (const auto& arg : switches.unknown)
    std::cerr << "lumotra: unknown switch \"" << arg
              << "\" ignored (known: -install, -uninstall, -silent, --help, --version)\n";
  const bool service_mode_available = SystemdRunning();
  TSystemdServiceManager manager;
  const THostingMode mode = ChooseHostingMode(
      service_mode_available, args, [&] { return ServiceInstalled(manager, "", kServiceName); });
  if (mode == THostingMode::Service) return RunServiceMode(switches, manager);
  if (switches.install || switches.uninstall)
    std::cerr << "lumotra: systemd is not running on this host, so there is no service to "
                 "install or remove; running in the foreground\n";
  return RunOwnerLoop();
}

}  // namespace

int RunProcess(const std::vector<std::string>& args) {
  // SIGTERM and SIGINT are taken by a waiting thread (RunOwnerLoop); every
  // thread started later inherits the mask. A closed pipe or socket gives an
  // error return, never a signal.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  // Asked what it takes: answer and start nothing, not even the log.
  const TSwitches switches = ParseSwitches(args);
  if (switches.help || switches.version) {
    std::cout << (switches.help ? UsageText() : VersionText());
    return std::cout.flush() ? 0 : 1;
  }

  StartLogging();
  int code = 1;
  try {
    code = RunHosting(args);
  } catch (const std::exception& e) {
    std::cerr << "lumotra: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "lumotra: start-up failed\n";
  }
  StopLogging();
  return code;
}

int RunInstall(TServiceManager& manager, const std::string& executable, bool silent) {
  const TServiceConfig config{kServiceName, kServiceDisplayName, executable};
  if (!manager.Connect() || !manager.Install(config)) {
    std::cerr << "lumotra: the service " << kServiceName
              << " could not be installed: " << manager.LastError() << "\n";
    return 1;
  }
  // After install: start, then describe; their results do not decide the outcome.
  StartServiceAndWait(manager, "", kServiceName);
  SetServiceDescription(manager, "", kServiceName, RuUtf8(Text::ServiceDescription));
  if (!silent) std::cout << "Service " << kServiceName << " installed successfully\n";
  return 0;
}

int RunUninstall(TServiceManager& manager, bool silent) {
  // Before uninstall: stop; the result does not decide the outcome.
  StopServiceAndWait(manager, "", kServiceName);
  if (!manager.Connect() || !manager.Uninstall(kServiceName)) {
    std::cerr << "lumotra: the service " << kServiceName
              << " could not be removed: " << manager.LastError() << "\n";
    return 1;
  }
  if (!silent) std::cout << "Service " << kServiceName << " uninstalled successfully\n";
  return 0;
}

// Every viewer holds a socket for its whole stream: a soft limit of 1024
// descriptors (the usual default, also under systemd) caps a channel's viewers
// well below what the relay serves. Take what the hard limit allows.
static void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// First start: create the database. A generated root password is shown once,
// and only to a person at a terminal: under systemd standard output is the
// journal, which must not keep it. The log says where the password file is.
static void PrepareDatabase() {
  std::string root_password;
  if (!EnsureDatabase(&root_password)) return;
  std::cout << "Created the database " << DatabaseLocation() << "\n";
  const char* given = std::getenv("LUMOTRA_ROOT_PASSWORD");
  if (!root_password.empty() && !(given && *given)) {
    if (isatty(STDOUT_FILENO))
      std::cout << "The administrator is \"root\" with the password " << root_password
                << " (also in " << InitialRootPasswordFile() << ")\n";
    Logger().Info("The administrator is \"root\"; the generated password is in " + InitialRootPasswordFile());
  }
  std::cout.flush();
}

int RunOwnerLoop() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // only ever sent by us, to end the waiter
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Every thread the server creates from here on inherits it.
  SetThreadRole(TThreadRole::kOwner);
  OwnerLoop loop;
  std::atomic<bool> finished{false};
  // The stop request: SIGTERM from systemd or kill, SIGINT from Ctrl+C.
  std::thread waiter([&] {
    for (;;) {
      int sig = 0;
      if (sigwait(&signals, &sig) != 0) continue;
      if (sig == SIGUSR1) {
        if (finished) return;
        continue;  // not ours
      }
      sd_notify(0, "STOPPING=1");  // a no-op unless systemd gave us NOTIFY_SOCKET
      loop.Quit();
      return;
    }
  });
  struct TWaiterJoin {
    std::thread& t;
    std::atomic<bool>& finished;
    ~TWaiterJoin() {
      finished = true;
      pthread_kill(t.native_handle(), SIGUSR1);
      t.join();
    }
  } join{waiter, finished};

  RaiseOpenFileLimit();
  const TServerLimits limits = ServerLimitsFromEnvironment();  // a bad value ends the start here
  PrepareDatabase();
  TLumotra coordinator(loop, limits);
  // Without its port the process has nothing to offer: a clear error and a
  // failed exit, which systemd records as a failed start (never READY).
  if (!coordinator.Server().Active()) {
    std::cerr << "lumotra: " << coordinator.Server().StartError() << "\n";
    return 1;
  }
  sd_notify(0, "READY=1");
  loop.Run();
  return 0;
}

}  // namespace lumotra
