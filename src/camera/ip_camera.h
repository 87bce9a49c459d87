// TIPCamera: one network camera. Holds where its video and PTZ interfaces are, their
// credentials, its channel and its PTZ command paths; starts and stops its input (on
// the input pool) and PTZ sender. Its input publishes every frame straight into the
// channel's sink, on the input thread.
// Threads: owner thread only (the thread serving the OwnerLoop given at construction).
// The input and the sender never touch its fields: they get copies of what they need,
// commands leave as complete URLs.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/cam_commands.h"
#include "base/owner_loop.h"
#include "camera/cam_command.h"
#include "camera/camera_auth.h"
#include "camera/camera_counters.h"
#include "camera/camera_input.h"
#include "camera/frame_sink.h"
#include "camera/input_pool.h"

namespace lumotra {

class TIPCamera {
 public:
  // `loop`'s thread must be the calling thread. Started, the camera's input
  // runs on `pool` and publishes its frames to `sink` (may be null) for its
  // channel. `password` is the one the camera uses until another is set (the
  // site's default camera password).
  TIPCamera(OwnerLoop& loop, TCameraInputPool& pool, TFrameSink* sink, std::string password = {});
  // Stops the camera (waiting for its threads while serving the loop).
  ~TIPCamera();
  TIPCamera(const TIPCamera&) = delete;
  TIPCamera& operator=(const TIPCamera&) = delete;

  // Creates the input and the PTZ sender that do not exist yet.
  void Start();
  // Terminates, waits for and frees the input (nothing of it is published
  // afterwards), then the PTZ sender.
  void Stop();
  // Asks both to end without waiting (a later Stop or destruction waits).
  void Terminate();
  // Queues the command's URL on the PTZ sender; dropped when the camera is not started.
  void PTZCommand(uint8_t command, int arg1, int arg2);

  // The URL PTZCommand queues: "http://user:password@host:ptzport" + the code's path
  // (an IPv6 host in brackets).
  std::string CommandURL(uint8_t command, int arg1, int arg2) const;

  // The output channel (1..1024) this camera's frames feed; 0 until set.
  int Channel() const { return channel_; }
  void SetChannel(int channel) { channel_ = channel; }

  bool Started() const { return input_ != nullptr || command_ != nullptr; }
  // True when started but the input ended on its own (its request could not be sent).
  bool InputFinished() const { return input_ && input_->Finished(); }

  // Setters refuse invalid values silently, keeping the old one.
  const std::string& Host() const { return host_; }
  void SetHost(const std::string& host);  // refused when blank; stored untrimmed
  int Port() const { return port_; }
  void SetPort(int port);  // 1..65535
  int PTZPort() const { return ptz_port_; }
  void SetPTZPort(int port);  // 1..65535
  const std::string& Path() const { return path_; }
  void SetPath(const std::string& path);  // refused when blank
  const std::string& UserName() const { return user_; }
  void SetUserName(const std::string& user) { user_ = user; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& password) { password_ = password; }
  // The command paths (TCamPath in base/cam_commands.h); each starts as "/".
  const std::string& CommandPath(TCamPath which) const { return paths_[Index(which)]; }
  void SetCommandPath(TCamPath which, const std::string& path) { paths_[Index(which)] = path; }

  // How long the input waits for data before reconnecting; 20 s unless a test
  // shortens it. Applies from the next Start.
  void SetReceiveWait(std::chrono::milliseconds wait) { receive_wait_ = wait; }

  // What the camera counted since it was created (any thread may read it).
  std::shared_ptr<const TCameraCounters> Counters() const { return counters_; }

 private:
  OwnerLoop& loop_;
  TCameraInputPool& pool_;
  TFrameSink* const sink_;
  const std::shared_ptr<TCameraCounters> counters_ = std::make_shared<TCameraCounters>();
  // The scheme the camera asked for, shared by its input thread and PTZ sender.
  const std::shared_ptr<TCameraAuth> auth_ = std::make_shared<TCameraAuth>();
  std::unique_ptr<TCamCommand> command_;
  std::unique_ptr<TCameraInput> input_;
  int channel_ = 0;
  std::string host_ = "192.168.0.90";
  int port_ = 80;
  int ptz_port_ = 0;
  std::string path_ = "/";
  std::string user_ = "root";
  std::string password_;
  std::array<std::string, kCamPathCount> paths_;
  std::chrono::milliseconds receive_wait_ = TCameraInput::kReceiveWait;
};

}  // namespace lumotra
