#include "core/channel_use.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_check.h"

namespace lumotra {

namespace {

const std::string kLogPrefix = "[HTTP Server] ";

bool InRange(int channel) { return channel >= 1 && channel <= TChannelUse::kChannelCount; }

}  // namespace

TChannelUse::TChannelUse(OwnerLoop& loop, TChannelTable& channels)
    : loop_(loop), channels_(channels) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  loop_.SetTimer(kIdleTimerId, std::chrono::milliseconds(60000), [this] { IdleScan(); });
}

TChannelUse::~TChannelUse() { Close(); }

void TChannelUse::Close() {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  loop_.KillTimer(kIdleTimerId);
  open_->store(false);
}

void TChannelUse::Reset() {
  for (auto& started : cameras_started_) started.store(false);
}

bool TChannelUse::SendToOwner(std::function<void()> event) {
  return loop_.Send([open = open_, event = std::move(event)] {
    if (open->load()) event();
  });
}

void TChannelUse::ChannelUseMessage(int channel, bool use) {
  SendToOwner([this, channel, use] {
    TRelayEvents* events = events_.load();
    if (use) {
      if (events) events->ChannelStart(channel);
      if (InRange(channel)) cameras_started_[channel].store(true);
    } else {
      if (InRange(channel)) cameras_started_[channel].store(false);
      if (events) events->ChannelStop(channel);
    }
  });
}

void TChannelUse::ChannelInUse(int channel) {
  if (InRange(channel) && cameras_started_[channel].load()) return;
  ChannelUseMessage(channel, true);
}

void TChannelUse::PTZCommandMessage(const TPTZRequest& request) {
  SendToOwner([this, request] {
    if (TRelayEvents* events = events_.load()) events->PTZCommand(request);
  });
}

void TChannelUse::RestartMessage(std::shared_ptr<const TStoreSnapshot> snapshot) {
  loop_.Post([this, open = open_, snapshot = std::move(snapshot)] {
    if (!open->load()) return;
    if (TRelayEvents* events = events_.load()) events->Restart(snapshot);
  });
}

std::vector<TCameraSample> TChannelUse::CameraSamples() const {
  const TRelayEvents* events = events_.load();
  return events ? events->CameraSamples() : std::vector<TCameraSample>{};
}

bool TChannelUse::HasCameras(int channel) const {
  for (const TCameraSample& s : CameraSamples())
    if (s.channel == channel) return true;
  return false;
}

void TChannelUse::IdleScan() {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  for (int n = 1; n <= kChannelCount; ++n) {
    TChannel& c = *channels_.Channel(n);
    // The lock is held while the cameras start or stop: requests for this
    // channel wait until that is done, frames from its cameras still go in.
    ChannelLock lock(c);
    try {
      TRelayEvents* events = events_.load();
      if (WholeSecondsBetween(c.Now(), c.LastAccess()) < 30) {
        if (events) events->ChannelStart(n);
        cameras_started_[n].store(true);
      } else {
        // Cleared before the lock goes: a request that finds the channel
        // after the stop hands the start over again.
        cameras_started_[n].store(false);
        if (events) events->ChannelStop(n);
      }
    } catch (...) {
      // One channel's failure must not keep the others from their turn.
      Logger().Error(kLogPrefix + CurrentErrorText());
    }
  }
}

}  // namespace lumotra
