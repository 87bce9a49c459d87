// Which channels' cameras run: a request for a channel's video hands a start
// to the owner thread (skipped while the cameras are known to run), and the
// idle scan on the owner thread's 60 s tick starts the cameras of every
// channel used in the last 30 s and stops the others. Also carries the PTZ
// commands and the restart to the owner thread. Everything it raises goes to
// one TRelayEvents (none set: skipped).
// Threads: construction, destruction, Close, SetEvents, Reset and IdleScan on
// the owner thread; the hand-offs and HasCameras on request threads.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "base/owner_loop.h"
#include "core/channel_table.h"
#include "core/relay_events.h"

namespace lumotra {

class TChannelUse {
 public:
  static constexpr int kIdleTimerId = 1000;
  static constexpr int kChannelCount = TChannelTable::kChannelCount;

  // Sets the idle scan's timer on `loop`.
  TChannelUse(OwnerLoop& loop, TChannelTable& channels);
  ~TChannelUse();
  TChannelUse(const TChannelUse&) = delete;
  TChannelUse& operator=(const TChannelUse&) = delete;

  // Where the events go (null: nowhere).
  void SetEvents(TRelayEvents* events) { events_.store(events); }
  // Ends the timer; work already queued for the owner thread raises nothing.
  void Close();
  // Forgets which cameras run: after a restart they must be asked for again.
  void Reset();

  // A video request uses the channel: its cameras must run. Hands that to the
  // owner thread and waits, unless the cameras were started since the last
  // Reset and no idle scan has stopped them since (the hand-off would change
  // nothing, and every snapshot would wait for the owner thread).
  void ChannelInUse(int channel);
  // Hands a start (`use`) or a stop of the channel's cameras to the owner
  // thread and waits until it is done.
  void ChannelUseMessage(int channel, bool use);
  // Hands the command to the owner thread and waits until it is done.
  void PTZCommandMessage(const TPTZRequest& request);
  // Queues the restart: it runs from the owner loop itself, never inside one
  // of the owner thread's waits, so it cannot nest in a stop or a restart.
  void RestartMessage(std::shared_ptr<const TStoreSnapshot> snapshot);

  // The running cameras' counters (none while no events are set).
  std::vector<TCameraSample> CameraSamples() const;
  // Any camera feeds `channel`.
  bool HasCameras(int channel) const;

  // Owner thread, on the 60 s tick: ChannelStart for every channel used in
  // the last 30 s, ChannelStop for the others, each under its channel's lock.
  void IdleScan();

 private:
  // Runs `event` on the owner thread unless Close came first.
  bool SendToOwner(std::function<void()> event);

  OwnerLoop& loop_;
  TChannelTable& channels_;
  std::atomic<TRelayEvents*> events_{nullptr};
  // Cleared by Close; work queued for the owner thread holds it and checks it first.
  const std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
  // Per channel: its cameras were started and not stopped since (see ChannelInUse).
  std::array<std::atomic<bool>, kChannelCount + 1> cameras_started_{};
};

}  // namespace lumotra
