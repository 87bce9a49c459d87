/*
 * Runs install-time operations against a TServiceManager, giving false at once when a machine is
 * named or the manager cannot be reached. Starting and stopping share ControlAndWait, which sends
 * the command and then polls the state until it settles. The sleep is a parameter, so the wait
 * need not take real time.
 */
#include "app/service_control.h"

#include <thread>

namespace lumotra {
namespace {

bool IsPending(TServiceState s) {
  return s == TServiceState::StartPending || s == TServiceState::StopPending ||
         s == TServiceState::ContinuePending || s == TServiceState::PausePending;
}

bool ControlAndWait(TServiceManager& manager, const std::string& machine, const std::string& name,
                    bool start, const TSleep& sleep) {
  if (!machine.empty() || !manager.Connect() || !manager.Exists(name)) return false;
  const TServiceState target = start ? TServiceState::Running : TServiceState::Stopped;
  // Success here means only that the command was accepted; the polling below decides the result.
  if (!(start ? manager.Start(name) : manager.Stop(name))) return false;
  std::optional<TServiceStatus> status = manager.Query(name);
  if (!status) return false;
  // Wait while the service makes progress towards some state. A settled state
  // other than the target ends the wait too: it would never change by itself.
  while (status->state != target && IsPending(status->state)) {
    const uint32_t check_point = status->check_point;
    sleep(std::chrono::milliseconds(status->wait_hint_ms));
    std::optional<TServiceStatus> next = manager.Query(name);
    // Without an answer the last status stands. It was pending, so the result is false.
    if (!next) break;
    status = next;
    // An unchanged check point keeps the wait going; only a fall ends it. The fall does not decide
    // the result: when StopPending with 1 turns into Stopped with 0, this breaks, and the return
    // below still finds the target reached.
    if (status->check_point < check_point) break;
  }
  return status->state == target;
}

}  // namespace

void RealSleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

bool ServiceInstalled(TServiceManager& manager, const std::string& machine,
                      const std::string& name) {
  return machine.empty() && manager.Connect() && manager.Exists(name);
}

bool StartServiceAndWait(TServiceManager& manager, const std::string& machine,
                         const std::string& name, const TSleep& sleep) {
  return ControlAndWait(manager, machine, name, true, sleep);
}

bool StopServiceAndWait(TServiceManager& manager, const std::string& machine,
                        const std::string& name, const TSleep& sleep) {
  return ControlAndWait(manager, machine, name, false, sleep);
}

bool SetServiceDescription(TServiceManager& manager, const std::string& machine,
                           const std::string& name, std::string_view description) {
  if (!machine.empty() || !manager.Connect()) return false;
  return manager.SetDescription(name, description);
}

}  // namespace lumotra
