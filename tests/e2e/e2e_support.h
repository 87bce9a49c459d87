// Drives the real executables for end-to-end tests: a temporary home folder,
// child processes, and a small blocking HTTP client on loopback.
// Threads: test thread only, except HttpClient objects (one per thread).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumotra::e2e {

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

// A child process with its standard output and error appended to a file.
class Process {
 public:
  Process(std::vector<std::string> argv, std::map<std::string, std::string> env,
          const std::string& output_file);
  ~Process();  // SIGKILL if still running
  pid_t Pid() const { return pid_; }
  // SIGTERM, then waits up to `limit`; returns the exit status (-1: killed after the limit).
  int Stop(std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Waits up to `limit` for the process to end by itself (then SIGKILL);
  // returns the exit status (-1: killed or ended by a signal).
  int Wait(std::chrono::milliseconds limit);
  bool Running();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A socket connected to 127.0.0.1:port, from the loopback address `source`
// when given (another client); -1 on failure.
int ConnectLoopback(int port, const std::string& source = {});
// A free TCP port on 127.0.0.1 (bound and released; good enough for tests).
int FreePort();
// Waits until 127.0.0.1:port accepts a connection; false after `limit`.
bool WaitForPort(int port, std::chrono::milliseconds limit = std::chrono::seconds(15));

struct HttpResponse {
  int status = 0;
  std::string head;  // status line and header lines, as received
  std::string body;
  std::string Header(const std::string& name) const;  // first value, name in any case
};

// One request per connection, as the server serves them.
class HttpClient {
 public:
  // `source`: the loopback address to connect from (another client), or empty.
  explicit HttpClient(int port, std::string source = {}) : port_(port), source_(std::move(source)) {}
  ~HttpClient();
  // Sends a GET with Basic credentials (none when user is empty).
  bool Open(const std::string& target, const std::string& user, const std::string& password);
  // Reads until `n` more bytes have arrived or the peer closed; false on time-out or close.
  bool ReadAtLeast(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Reads until `marker` is in the data received; false on time-out or close.
  bool ReadUntil(const std::string& marker, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Reads until the server closes (or `limit`).
  void ReadToEnd(std::chrono::milliseconds limit = std::chrono::seconds(15));
  std::string& Data() { return data_; }
  void Close();

 private:
  bool ReadSome(std::chrono::milliseconds limit);
  int port_;
  std::string source_;
  int fd_ = -1;
  std::string data_;
};

// Whole-response GET: status, head and body (until the server closes).
HttpResponse HttpGet(int port, const std::string& target, const std::string& user,
                     const std::string& password, const std::string& source = {});

// Splits a received multipart/x-mixed-replace response (HTTP head included)
// into its JPEG parts.
// `complete` parts only: a part whose bytes have not all arrived is left out.
std::vector<std::string> SplitMjpegParts(const std::string& response);

std::string ReadFile(const std::string& path);

// Every log file under home/Logs, split into lines (the CR LF ends dropped).
std::vector<std::string> LogFileLines(const std::string& home);

}  // namespace lumotra::e2e

namespace lumotra::e2e {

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

  void StartServer();
  // The running server's process id (0 when none runs).
  pid_t ServerPid() const;
  // SIGTERM; the exit status (0 when no server runs).
  int StopServer();
  std::string ServerOutput() const;

  // Reads a stream until `count` complete parts arrived; asks again while the
  // server answers empty (the channel's cameras are still starting).
  std::vector<std::string> StreamParts(const std::string& target, size_t count);
  // A snapshot, asked again while the answer is empty.
  HttpResponse Snapshot(int channel);

 private:
  TempHome home_;
  int port_ = 0;
  int cam_port_ = 0;
  std::vector<std::unique_ptr<Process>> cams_;
  std::unique_ptr<Process> server_;
};

}  // namespace lumotra::e2e
