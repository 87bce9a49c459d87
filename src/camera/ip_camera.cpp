#include "camera/ip_camera.h"

#include "base/thread_check.h"
#include "camera/url.h"
#include "text/cp1251.h"

namespace lumotra {

namespace {

bool IsBlank(const std::string& text) {
  for (unsigned char c : text)
    if (c > ' ') return false;
  return true;
}

}  // namespace

TIPCamera::TIPCamera(OwnerLoop& loop, TCameraInputPool& pool, TFrameSink* sink,
                     std::string password)
    : loop_(loop), pool_(pool), sink_(sink), password_(std::move(password)) {
  paths_.fill("/");
}

TIPCamera::~TIPCamera() { Stop(); }

void TIPCamera::Start() {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  if (!input_) {
    counters_->health.Set(TCameraState::kStarting);  // before its input can report anything
    const std::string label = "Camera " + HostForHeader(host_) + ":" + std::to_string(port_) +
                              " (channel " + std::to_string(Channel()) + ")";
    input_ = std::make_unique<TCameraInput>(
        pool_, &loop_, sink_, Channel(),
        TCameraSource{host_, port_, path_, user_, password_, receive_wait_, label}, counters_.get(),
        auth_);
    counters_->running.store(true, std::memory_order_relaxed);
  }
  if (!command_) command_ = std::make_unique<TCamCommand>(&loop_, auth_);
}

// Each part is taken out of its field before the wait: the owner keeps serving the loop
// while it waits, and a nested Start or Stop of this camera must not see a half-freed one.
void TIPCamera::Stop() {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  if (input_) {
    std::unique_ptr<TCameraInput> input = std::move(input_);
    counters_->running.store(false, std::memory_order_relaxed);
    input->Terminate();
    input->WaitFor();
    counters_->health.Set(TCameraState::kIdle);
  }
  if (command_) {
    std::unique_ptr<TCamCommand> command = std::move(command_);
    command->Terminate();
    command->WaitFor();
  }
}

void TIPCamera::Terminate() {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  if (command_) command_->Terminate();
  if (input_) input_->Terminate();
}

void TIPCamera::SetHost(const std::string& host) {
  if (!IsBlank(host)) host_ = host;
}

void TIPCamera::SetPort(int port) {
  if (port >= 1 && port <= 65535) port_ = port;
}

void TIPCamera::SetPTZPort(int port) {
  if (port >= 1 && port <= 65535) ptz_port_ = port;
}

void TIPCamera::SetPath(const std::string& path) {
  if (!IsBlank(path)) path_ = path;
}

std::string TIPCamera::CommandURL(uint8_t command, int arg1, int arg2) const {
  std::string url =
      "http://" + user_ + ":" + password_ + "@" + host_ + ":" + std::to_string(ptz_port_);
  if (std::optional<TCamPath> path = PathForCommand(command, arg1)) url += CommandPath(*path);
  if (command == kPTZMoveTo) {
    url = ReplaceAllNoCase(url, "{X}", std::to_string(arg1));
    url = ReplaceAllNoCase(url, "{Y}", std::to_string(arg2));
  }
  return url;
}

void TIPCamera::PTZCommand(uint8_t command, int arg1, int arg2) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  if (!command_) return;
  command_->AddCommand(CommandURL(command, arg1, arg2));
}

}  // namespace lumotra
