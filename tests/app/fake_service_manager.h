// A service manager for tests: records the calls, answers from its fields.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/service_manager.h"

namespace lumotra {

// Calls are recorded whether they succeed or fail, so `calls` shows the exact order a test can
// compare; LastError alone leaves no trace.
class FakeServiceManager : public TServiceManager {
 public:
  // When false, both Connect and Exists fail, even if `installed` is set.
  bool reachable = true;
  bool installed = false;
  bool start_ok = true, stop_ok = true, install_ok = true, uninstall_ok = true, describe_ok = true;
  // Query answers these in turn, the last one for ever; empty: the query fails.
  std::deque<TServiceStatus> statuses;
  std::vector<std::string> calls;
  std::string description;

  bool Connect() override { return Note("Connect", reachable); }
  bool Exists(const std::string& name) override {
    return Note("Exists " + name, reachable && installed);
  }
  bool Install(const TServiceConfig& c) override {
    // The flag changes just on success, so a later Exists agrees with the outcome reported here.
    if (install_ok) installed = true;
    return Note("Install " + c.name + " " + c.display_name + " " + c.executable, install_ok);
  }
  bool Uninstall(const std::string& name) override {
    if (uninstall_ok) installed = false;
    return Note("Uninstall " + name, uninstall_ok);
  }
  bool Start(const std::string& name) override { return Note("Start " + name, start_ok); }
  bool Stop(const std::string& name) override { return Note("Stop " + name, stop_ok); }
  std::optional<TServiceStatus> Query(const std::string& name) override {
    // Recorded before the empty check, so a failing query still counts as a call.
    calls.push_back("Query " + name);
    if (statuses.empty()) return std::nullopt;
    TServiceStatus s = statuses.front();
    // The last status stays in the queue: {StartPending, Running} answers StartPending once and
    // Running from then on, which lets a test end a wait without counting queries.
    if (statuses.size() > 1) statuses.pop_front();
    return s;
  }
  bool SetDescription(const std::string& name, std::string_view text) override {
    // A refused description leaves the earlier text in place.
    if (describe_ok) description = std::string(text);
    return Note("SetDescription " + name, describe_ok);
  }
  std::string LastError() const override { return "fake failure"; }

 private:
  bool Note(const std::string& call, bool result) {
    calls.push_back(call);
    return result;
  }
};

}  // namespace lumotra
