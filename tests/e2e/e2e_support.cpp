/*
 * Builds a relay in a throwaway folder and drives its camera and server as separate processes. The
 * setup order matters: environment first, then the database, a free port stored in its settings, a
 * running camera, and last the seeded row pointed at that camera; the server waits for
 * StartServer. Afterwards the tests learn what the processes did from files in the home folder,
 * namely the camera request logs and the server's console output. Failed setup steps throw
 * std::runtime_error, while requests to a running server report through their return values.
 */
#include "e2e_support.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "data/database_setup.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "support/loopback.h"
#include "support/wait.h"
#include "text/cp1251.h"

namespace lumotra::e2e {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that can't be opened gives an empty string, so polling code may call this before a
// process has written its output.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TempHome::TempHome() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/lumotra-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  fs::create_directories(path_ + "/Logs");
  fs::create_directories(path_ + "/DB");
  const fs::path www = fs::path(LUMOTRA_SOURCE_DIR) / "www";
  if (!fs::exists(www)) return;
  for (const auto& entry : fs::recursive_directory_iterator(www)) {
    fs::path target = fs::path(path_) / "www" / fs::relative(entry.path(), www);
    if (entry.is_directory()) {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    std::string ext = entry.path().extension().string();
    std::string bytes = ReadFile(entry.path().string());
    // The comparison is case-sensitive, and files with other extensions, such as images, are
    // copied byte for byte.
    if (ext == ".html" || ext == ".htm" || ext == ".xml" || ext == ".js" || ext == ".css")
      bytes = Utf8ToCp1251(bytes);
    std::ofstream(target, std::ios::binary) << bytes;
  }
}

TempHome::~TempHome() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, since an exception leaving
  // a destructor would end the test program.
  fs::remove_all(path_, ec);
}

RelayHome::RelayHome() {
  setenv("LUMOTRA_HOME", home_.Path().c_str(), 1);
  setenv("LUMOTRA_ROOT_PASSWORD", kRootPassword, 1);
  setenv("LUMOTRA_CAMERA_PASSWORD", kCamPassword, 1);
  if (!EnsureDatabase(nullptr)) throw std::runtime_error("could not create the database");
  port_ = FreePort();
  if (!SaveSettings(TProgramSettings{port_, "/mjpeg", "/jpeg"}))
    throw std::runtime_error("could not save the settings");
  cam_port_ = StartCamera(640);
  std::vector<TCamInfo> cams;
  if (!GetCamInfoList(cams) || cams.size() != 1) throw std::runtime_error("no seeded camera");
  cams[0].CameraPort = cam_port_;
  cams[0].CameraPTZPort = cam_port_;
  if (!UpdateCamInfo(1, cams[0])) throw std::runtime_error("could not point the camera");
}

RelayHome::~RelayHome() {
  // The server goes before the cameras it pulls from, and home_ is destroyed after this body, so
  // the folder outlasts both.
  server_.reset();
  cams_.clear();
}

int RelayHome::StartCamera(int width) {
  int port = FreePort();
  // The request log carries the port in its name so that PtzLog can find it per camera;
  // democam.out is one path for all of them.
  cams_.push_back(std::make_unique<Process>(
      std::vector<std::string>{LUMOTRA_DEMOCAM, "--port", std::to_string(port), "--width",
                               std::to_string(width), "--height", "240", "--fps", "25", "--user",
                               "demo", "--password", kCamPassword, "--request-log",
                               Home() + "/ptz-" + std::to_string(port) + ".log"},
      std::map<std::string, std::string>{}, Home() + "/democam.out"));
  if (!WaitForPort(port)) throw std::runtime_error("the demo camera did not start");
  return port;
}

void RelayHome::AddCamera(int port, int channel) {
  std::vector<TCamInfo> cams;
  if (!GetCamInfoList(cams) || cams.empty()) throw std::runtime_error("no seeded camera");
  TCamInfo cam = cams[0];
  cam.CameraName = "camera " + std::to_string(port);
  cam.CameraPort = port;
  cam.CameraPTZPort = port;
  cam.CameraChannel = channel;
  if (!AddCamInfo(cam)) throw std::runtime_error("could not add a camera");
}

std::string RelayHome::PtzLog(int port) const {
  return ReadFile(Home() + "/ptz-" + std::to_string(port) + ".log");
}

void RelayHome::StartServer(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> all = env;
  // Set after copying env, so a caller's own LUMOTRA_HOME can't send the server to another home.
  all["LUMOTRA_HOME"] = Home();
  server_ =
      std::make_unique<Process>(std::vector<std::string>{LUMOTRA_BIN}, all, ServerOutputPath());
  if (!WaitForPort(port_)) throw std::runtime_error("the server did not start: " + ServerOutput());
}

pid_t RelayHome::ServerPid() const { return server_ ? server_->Pid() : 0; }

int RelayHome::StopServer() {
  if (!server_) return 0;
  int status = server_->Stop();
  server_.reset();
  return status;
}

std::string RelayHome::ServerOutput() const { return ReadFile(ServerOutputPath()); }

bool RelayHome::Restart() {
  auto starts = [this] {
    const std::string out = ServerOutput();
    size_t n = 0;
    for (size_t at = out.find("[HTTP Server] Started"); at != std::string::npos;
         at = out.find("[HTTP Server] Started", at + 1))
      ++n;
    return n;
  };
  // Counted before the request because the output already holds earlier starts: with 1 line
  // before, success means seeing 2.
  const size_t before = starts();
  const int status = HttpGet(port_, "/admin/restart.cgi", "root", kRootPassword).status;
  if (status != 200 && status != 0) return false;  // 0: the connection closed by the restart itself
  return Eventually([&] { return starts() > before; });
}

// May return more than count parts when one read completes several, or fewer after a failed open
// or the deadline, so callers check the size. The 20 s limit is tested only between requests; a
// stream that keeps delivering isn't cut off by it.
std::vector<std::string> RelayHome::StreamParts(const std::string& target, size_t count) {
  HttpClient client(port_);
  std::vector<std::string> parts;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (parts.size() < count && Clock::now() < deadline) {
    if (!client.Open(target, "root", kRootPassword)) break;
    // An empty answer comes after the server's own pause: ask again at once.
    while (parts.size() < count && client.ReadMore(std::chrono::seconds(5)))
      parts = SplitMjpegParts(client.Data());
  }
  return parts;
}

HttpResponse RelayHome::Snapshot(int channel) {
  // The server itself waits for a first frame; a restart may close the
  // connection meanwhile, and then the client asks again.
  HttpResponse r;
  Eventually([&] {
    r = HttpGet(port_, "/jpeg?channel=" + std::to_string(channel), "root", kRootPassword);
    return r.status == 200 && !r.body.empty();
  });
  // If the wait runs out, this is the last unsuccessful answer, so callers still check status and
  // body.
  return r;
}

std::pair<std::string, int> RunShell(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {out, -1};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose yields a wait status, not the plain exit code: on Linux, exit 1 comes back as 256.
  // Output is read to its end first, so the command can't block on a full pipe.
  return {out, ::pclose(p)};
}

std::vector<std::string> LogFileLines(const std::string& home) {
  std::vector<std::string> lines;
  // Directory order is unspecified: lines keep their order within a file, but not across files.
  for (const auto& entry : fs::recursive_directory_iterator(home + "/Logs")) {
    if (!entry.is_regular_file()) continue;
    std::istringstream in(ReadFile(entry.path()));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace lumotra::e2e
