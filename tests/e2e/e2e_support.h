// The real executables' surroundings for end-to-end tests: a temporary home
// folder laid out as the installer lays it out, and a whole relay (database,
// demo cameras, server) in one. Threads: the test thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/http_client.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/wait.h"

namespace lumotra::e2e {

// The shared helpers (tests/support) under the names the end-to-end tests and
// the benchmarks use.
using testing::ConnectLoopback;
using testing::Eventually;
using testing::FreePort;
using testing::HttpClient;
using testing::HttpGet;
using testing::HttpResponse;
using testing::Process;
using testing::SplitMjpegParts;
using testing::WaitForPort;

// A fresh home folder (www/ converted as the installer does, empty Logs/ and
// DB/), removed when the object goes.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
// How often `what` occurs in `text`.
size_t Count(const std::string& text, const std::string& what);

// Runs `command` through the shell: its standard output and error together,
// and its exit status as pclose gives it.
std::pair<std::string, int> RunShell(const std::string& command);

// Every log file under home/Logs, split into lines (the CR LF ends dropped).
std::vector<std::string> LogFileLines(const std::string& home);

inline constexpr char kRootPassword[] = "e2e-root-secret";
inline constexpr char kCamPassword[] = "camsecret";

// A relay set up as a user would have it: a home folder with the first-start
// database (made through the data layer, with free ports), the seeded demo
// camera served by a real demo camera process, and the real server on demand.
// Sets LUMOTRA_HOME and the password settings in this process's environment,
// so the data layer and an in-process coordinator use the same home.
class RelayHome {
 public:
  RelayHome();
  ~RelayHome();

  int Port() const { return port_; }
  int CamPort() const { return cam_port_; }
  const std::string& Home() const { return home_.Path(); }

  // Starts a demo camera picture `width` pixels wide; returns its port.
  int StartCamera(int width);
  // Adds a camera row like the seeded one, on `channel`, served at `port`.
  void AddCamera(int port, int channel);
  // The request lines (PTZ) the demo camera at `port` has received.
  std::string PtzLog(int port) const;

  // Starts the server with `env` added to its environment.
  void StartServer(const std::map<std::string, std::string>& env = {});
  // The running server's process id (0 when none runs).
  pid_t ServerPid() const;
  // SIGTERM; the exit status (0 when no server runs).
  int StopServer();
  std::string ServerOutput() const;
  // The file the server's console output goes to.
  std::string ServerOutputPath() const { return Home() + "/server.out"; }
  // Asks the running server to restart through /admin/restart.cgi and waits
  // until it says it has started again; false when it did not.
  bool Restart();

  // Reads a stream until `count` complete parts arrived; asks again while the
  // server answers empty (the channel's cameras are still starting).
  std::vector<std::string> StreamParts(const std::string& target, size_t count);
  // A snapshot, asked again while the answer is empty.
  testing::HttpResponse Snapshot(int channel);

 private:
  TempHome home_;
  int port_ = 0;
  int cam_port_ = 0;
  std::vector<std::unique_ptr<testing::Process>> cams_;
  std::unique_ptr<testing::Process> server_;
};

}  // namespace lumotra::e2e
