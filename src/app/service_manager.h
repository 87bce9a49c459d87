// The service manager as the hosting sees it: register, remove, start, stop,
// query and describe a service. One implementation talks to systemd; tests use
// a fake. Threads: whichever thread runs the install or uninstall (the main thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumotra {

enum class TServiceState {
  Stopped,
  StartPending,
  StopPending,
  Running,
  ContinuePending,
  PausePending,
  Paused
};

struct TServiceStatus {
  TServiceState state = TServiceState::Stopped;
  uint32_t check_point = 0;   // grows while a state change makes progress
  uint32_t wait_hint_ms = 0;  // how long to wait before asking again
};

struct TServiceConfig {
  std::string name;          // "LumotraService"
  std::string display_name;  // "Lumotra Service"
  std::string executable;    // full path, started without arguments
};

class TServiceManager {
 public:
  virtual ~TServiceManager() = default;

  // Whether the manager can be reached at all.
  virtual bool Connect() = 0;
  virtual bool Exists(const std::string& name) = 0;
  // Registers the service with automatic start.
  virtual bool Install(const TServiceConfig& config) = 0;
  virtual bool Uninstall(const std::string& name) = 0;
  virtual bool Start(const std::string& name) = 0;
  virtual bool Stop(const std::string& name) = 0;
  virtual std::optional<TServiceStatus> Query(const std::string& name) = 0;
  // `description` is UTF-8.
  virtual bool SetDescription(const std::string& name, std::string_view description) = 0;

  // Why the last failed operation failed, for the user.
  virtual std::string LastError() const = 0;
};

}  // namespace lumotra
