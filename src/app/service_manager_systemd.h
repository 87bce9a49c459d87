// The service manager on systemd: a unit file NAME.service in the system unit
// folder, driven with systemctl. Threads: the thread that runs the install or
// uninstall, or the start-up question "installed?" (the main thread).
#pragma once

#include <string>
#include <string_view>

#include "app/command_runner.h"
#include "app/service_manager.h"

namespace lumotra {

class TSystemdServiceManager : public TServiceManager {
 public:
  // How long to wait between status queries while a unit changes state:
  // systemd reports no progress figure of its own.
  static constexpr uint32_t kPollMs = 500;

  explicit TSystemdServiceManager(std::string unit_folder = "/etc/systemd/system",
                                  TCommandRunner run = RunCommand);

  bool Connect() override;
  bool Exists(const std::string& name) override;
  bool Install(const TServiceConfig& config) override;
  bool Uninstall(const std::string& name) override;
  bool Start(const std::string& name) override;
  bool Stop(const std::string& name) override;
  std::optional<TServiceStatus> Query(const std::string& name) override;
  bool SetDescription(const std::string& name, std::string_view description) override;
  std::string LastError() const override { return last_error_; }

 private:
  std::string UnitPath(const std::string& name) const;
  // Runs systemctl; on failure notes the error and returns false.
  bool Systemctl(const std::vector<std::string>& args, std::string* out = nullptr);
  bool WriteUnit(const std::string& path, const std::string& text);

  std::string unit_folder_;
  TCommandRunner run_;
  std::string last_error_;
};

// The unit file for a service: automatic start with the multi-user target,
// readiness told through sd_notify. Pure.
std::string SystemdUnitText(const TServiceConfig& config);

// The unit text with its [Unit] Description= set to `description`. Pure.
std::string WithUnitDescription(std::string_view unit_text, std::string_view description);

// systemd's ActiveState as a service status. Pure.
TServiceStatus SystemdServiceStatus(std::string_view active_state);

}  // namespace lumotra
