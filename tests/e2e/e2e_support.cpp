#include "e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "camera/url.h"
#include "text/base64.h"
#include "data/database.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "text/cp1251.h"

namespace lumotra::e2e {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TempHome::TempHome() {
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
    if (ext == ".html" || ext == ".htm" || ext == ".xml" || ext == ".js" || ext == ".css")
      bytes = Utf8ToCp1251(bytes);
    std::ofstream(target, std::ios::binary) << bytes;
  }
}

TempHome::~TempHome() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> env,
                 const std::string& output_file) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
}

Process::~Process() {
  if (pid_ > 0 && Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
}

bool Process::Running() {
  if (pid_ <= 0) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) status_ = st;
  pid_ = -pid_;  // reaped
  return false;
}

int Process::Stop(std::chrono::milliseconds limit) {
  if (Running()) kill(pid_, SIGTERM);
  return Wait(limit);
}

int Process::Wait(std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (!Running()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (pid_ <= 0) return -1;
  kill(pid_, SIGKILL);
  waitpid(pid_, &status_, 0);
  pid_ = -pid_;
  return -1;
}

int ConnectLoopback(int port, const std::string& source) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool WaitForPort(int port, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int fd = ConnectLoopback(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string HttpResponse::Header(const std::string& name) const {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (Cp1251EqualsNoCase(line.substr(0, colon), name)) {
      std::string v = line.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ')) v.erase(0, 1);
      while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
      return v;
    }
  }
  return "";
}

HttpClient::~HttpClient() { Close(); }

void HttpClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool HttpClient::Open(const std::string& target, const std::string& user,
                      const std::string& password) {
  Close();
  data_.clear();
  fd_ = ConnectLoopback(port_, source_);
  if (fd_ < 0) return false;
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  if (!user.empty()) req += "Authorization: Basic " + EncodeBase64(user + ":" + password) + "\r\n";
  req += "\r\n";
  return send(fd_, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
}

bool HttpClient::ReadSome(std::chrono::milliseconds limit) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buf[65536];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  data_.append(buf, static_cast<size_t>(n));
  return true;
}

bool HttpClient::ReadAtLeast(size_t n, std::chrono::milliseconds limit) {
  size_t want = data_.size() + n;
  auto deadline = Clock::now() + limit;
  while (data_.size() < want) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !ReadSome(left)) return false;
  }
  return true;
}

bool HttpClient::ReadUntil(const std::string& marker, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (data_.find(marker) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !ReadSome(left)) return false;
  }
  return true;
}

void HttpClient::ReadToEnd(std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !ReadSome(left)) return;
  }
}

HttpResponse HttpGet(int port, const std::string& target, const std::string& user,
                     const std::string& password, const std::string& source) {
  HttpClient client(port, source);
  HttpResponse r;
  if (!client.Open(target, user, password)) return r;
  client.ReadToEnd();
  const std::string& d = client.Data();
  size_t end = d.find("\r\n\r\n");
  r.head = d.substr(0, end == std::string::npos ? d.size() : end + 2);
  if (end != std::string::npos) r.body = d.substr(end + 4);
  if (r.head.size() > 12) r.status = std::atoi(r.head.c_str() + 9);
  return r;
}

std::vector<std::string> SplitMjpegParts(const std::string& response) {
  std::vector<std::string> parts;
  size_t head_end = response.find("\r\n\r\n");
  if (head_end == std::string::npos) return parts;
  const std::string body = response.substr(head_end + 4);
  size_t pos = 0;
  for (;;) {
    size_t cl = body.find("Content-Length:", pos);
    if (cl == std::string::npos) break;
    size_t len = std::strtoul(body.c_str() + cl + 15, nullptr, 10);
    size_t start = body.find("\r\n\r\n", cl);
    if (start == std::string::npos || start + 4 + len > body.size()) break;
    parts.push_back(body.substr(start + 4, len));
    pos = start + 4 + len;
  }
  return parts;
}

}  // namespace lumotra::e2e

namespace lumotra::e2e {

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
  server_.reset();
  cams_.clear();
}

int RelayHome::StartCamera(int width) {
  int port = FreePort();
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

void RelayHome::StartServer() {
  server_ = std::make_unique<Process>(std::vector<std::string>{LUMOTRA_BIN},
                                      std::map<std::string, std::string>{{"LUMOTRA_HOME", Home()}},
                                      Home() + "/server.out");
  if (!WaitForPort(port_)) throw std::runtime_error("the server did not start: " + ServerOutput());
}

pid_t RelayHome::ServerPid() const { return server_ ? server_->Pid() : 0; }

int RelayHome::StopServer() {
  if (!server_) return 0;
  int status = server_->Stop();
  server_.reset();
  return status;
}

std::string RelayHome::ServerOutput() const { return ReadFile(Home() + "/server.out"); }

std::vector<std::string> RelayHome::StreamParts(const std::string& target, size_t count) {
  HttpClient client(port_);
  std::vector<std::string> parts;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (parts.size() < count && Clock::now() < deadline) {
    if (!client.Open(target, "root", kRootPassword)) break;
    while (parts.size() < count && client.ReadAtLeast(1, std::chrono::seconds(5)))
      parts = SplitMjpegParts(client.Data());
    if (parts.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return parts;
}

HttpResponse RelayHome::Snapshot(int channel) {
  HttpResponse r;
  for (int i = 0; i < 40; ++i) {
    r = HttpGet(port_, "/jpeg?channel=" + std::to_string(channel), "root", kRootPassword);
    if (r.status == 200 && !r.body.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return r;
}

std::vector<std::string> LogFileLines(const std::string& home) {
  std::vector<std::string> lines;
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
