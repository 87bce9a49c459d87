// The server's events as hooks a test sets. An unset hook passes its event
// on to `next` when there is one, else drops it (no camera samples).
// Threads: the events on the owner thread, CameraSamples on any; set the
// hooks before the server raises anything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/relay_events.h"

namespace lumotra {

class TEventHooks final : public TRelayEvents {
 public:
  explicit TEventHooks(TRelayEvents* next = nullptr) : next_(next) {}
  void SetNext(TRelayEvents* next) { next_ = next; }

  std::function<void(int channel)> OnChannelStart;
  std::function<void(int channel)> OnChannelStop;
  std::function<void(int channel, uint8_t command, int arg1, int arg2)> OnPTZCommand;
  std::function<void(std::shared_ptr<const TStoreSnapshot>)> OnRestart;
  std::function<std::vector<TCameraSample>()> OnCameraSamples;

  void ChannelStart(int channel) override {
    if (OnChannelStart) return OnChannelStart(channel);
    if (next_) next_->ChannelStart(channel);
  }
  void ChannelStop(int channel) override {
    if (OnChannelStop) return OnChannelStop(channel);
    if (next_) next_->ChannelStop(channel);
  }
  void PTZCommand(const TPTZRequest& r) override {
    if (OnPTZCommand) return OnPTZCommand(r.Channel, r.Command, r.Arg1, r.Arg2);
    if (next_) next_->PTZCommand(r);
  }
  void Restart(std::shared_ptr<const TStoreSnapshot> snapshot) override {
    if (OnRestart) return OnRestart(std::move(snapshot));
    if (next_) next_->Restart(std::move(snapshot));
  }
  std::vector<TCameraSample> CameraSamples() const override {
    if (OnCameraSamples) return OnCameraSamples();
    return next_ ? next_->CameraSamples() : std::vector<TCameraSample>{};
  }

 private:
  TRelayEvents* next_;
};

}  // namespace lumotra
