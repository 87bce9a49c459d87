#include "camera/cam_command.h"

#include <unistd.h>

#include <charconv>
#include <optional>

#include "base/clock.h"
#include "camera/camera_requests.h"
#include "camera/url.h"

namespace lumotra {

namespace {

// A TCP port written in decimal; anything else (a command path without its leading "/"
// runs into the port) leaves the command unusable.
std::optional<int> ParsePort(const std::string& text) {
  int port = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, port);
  if (ec != std::errc() || p != end || text.empty() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

}  // namespace

TCamCommand::TCamCommand(OwnerLoop* loop, std::shared_ptr<TCameraAuth> auth)
    : auth_(auth ? std::move(auth) : std::make_shared<TCameraAuth>()), thread_(loop) {}

TCamCommand::~TCamCommand() {
  ClearCommands();
  Terminate();
  thread_.WaitFor();
}

void TCamCommand::AddCommand(const std::string& url) {
  if (url.empty()) return;
  {
    TMutexLock lock(mu_);
    queue_.push_back(url);
    // The thread comes with the first command: a camera nobody steers costs none.
    if (!thread_.Started()) thread_.Start([this] { Execute(); });
  }
  wake_.NotifyOne();
}

void TCamCommand::Terminate() {
  thread_.Terminate();
  { TMutexLock lock(mu_); }  // a waiter has either seen the flag or is waiting now
  wake_.NotifyOne();
}

void TCamCommand::ClearCommands() {
  TMutexLock lock(mu_);
  queue_.clear();
}

// Sleeps while the queue is empty (an idle camera costs no wake-ups) and keeps
// a 5 ms pause between commands.
void TCamCommand::Execute() {
  while (!Terminated()) {
    {
      TMutexLock lock(mu_);
      wake_.Wait(lock, [this]() REQUIRES(mu_) { return !queue_.empty() || Terminated(); });
    }
    if (Terminated()) break;
    ProcessCommand();
    TimerSleep(5);
  }
}

// Only this thread removes commands, so taking the oldest out under the lock and
// sending it outside keeps the order without making AddCommand wait for the network.
void TCamCommand::ProcessCommand() {
  std::string url;
  {
    TMutexLock lock(mu_);
    if (queue_.empty()) return;
    url = std::move(queue_.front());
    queue_.pop_front();
  }
  try {
    SendCommand(url);
  } catch (...) {
    // A command that fails in any way counts as done: commands are never retried.
  }
}

void TCamCommand::SendCommand(const std::string& url) {
  const TURLParts parts = ParseURL(url);
  const auto port = ParsePort(parts.port);
  if (!port) return;
  const std::string target = parts.path + "?" + parts.query;
  const std::string request = BuildCommandRequest(
      parts.host, *port, target, auth_->Authorization("GET", target, parts.user, parts.password));
  const TConnectLimits limits{[this] { return Terminated(); }, SteadyNow() + kConnectLimit};
  // The first address that takes the connection gets the command.
  for (const TAddress& address : ResolveHost(parts.host, *port)) {
    int fd = -1;
    const TConnectResult result = ConnectPolled(address, limits, &fd);
    if (result == TConnectResult::kConnected) {
      SendOnce(fd, request);
      TimerSleep(100);
      close(fd);
      break;
    }
    if (result != TConnectResult::kFailed) break;
  }
  TimerSleep(100);
}

}  // namespace lumotra
