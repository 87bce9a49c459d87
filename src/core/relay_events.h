// What the HTTP side asks of the coordinator: run or stop a channel's
// cameras, steer them, restart from a store snapshot, and name the cameras
// that run. One interface, implemented by the coordinator (and by tests).
// Threads: the four events on the owner thread only (TChannelUse raises them
// there); CameraSamples from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/cam_manager.h"

namespace lumotra {

struct TStoreSnapshot;

// One PTZ command on its way from a request thread to the owner thread.
struct TPTZRequest {
  int Channel = 0;
  uint8_t Command = 0;
  int Arg1 = 0;
  int Arg2 = 0;
};

class TRelayEvents {
 public:
  virtual void ChannelStart(int channel) = 0;
  virtual void ChannelStop(int channel) = 0;
  virtual void PTZCommand(const TPTZRequest& request) = 0;
  // An apply whose store was read completely: restart the cameras and the
  // listener from the snapshot (its users and channels are already in).
  virtual void Restart(std::shared_ptr<const TStoreSnapshot> snapshot) = 0;
  // The cameras' counters, for the metrics and camera-state documents.
  virtual std::vector<TCameraSample> CameraSamples() const = 0;

 protected:
  ~TRelayEvents() = default;
};

}  // namespace lumotra
