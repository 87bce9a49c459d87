// The output channels 1..1024: where camera frames are published (the camera
// inputs' sink) and where the video and PTZ endpoints look a channel up. The
// table itself never changes after construction; each channel guards its own
// state with its locks.
// Threads: any (Channel, DeliverFrame, Publish: camera input threads publish
// many at once); LoadChannels on whichever thread loads the settings (start,
// restart).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "camera/frame_sink.h"
#include "core/channel.h"
#include "data/records.h"

namespace lumotra {

// Told of every frame stored into a channel, on the delivering thread, once
// the store has let go of the channel's lock. It must return quickly.
class TFrameListener {
 public:
  virtual void FrameStored(int channel) = 0;

 protected:
  ~TFrameListener() = default;
};

class TChannelTable final : public TFrameSink {
 public:
  static constexpr int kChannelCount = 1024;

  TChannelTable();
  TChannelTable(const TChannelTable&) = delete;
  TChannelTable& operator=(const TChannelTable&) = delete;

  // Channel 1..1024, else null.
  TChannel* Channel(int n) const;
  // Stores a copy of the frame into the channel, then tells the listener;
  // false for a channel outside 1..1024.
  bool DeliverFrame(int channel, const char* data, int size);
  // The camera inputs' way in: DeliverFrame.
  void Publish(int channel, const char* data, int size) override {
    DeliverFrame(channel, data, size);
  }
  // The one listener (null: none). Set it before frames arrive, clear it
  // before it goes away.
  void SetFrameListener(TFrameListener* listener) { listener_.store(listener); }
  // Applies the Channels rows (enabled flag, frame-rate ceiling); a failure
  // leaves the channels as they were; a row outside 1..1024 touches nothing.
  void LoadChannels();
  // The same from rows already read.
  void ApplyChannels(const std::vector<TChannelInfo>& rows);

 private:
  std::array<std::unique_ptr<TChannel>, kChannelCount + 1> channels_;  // [0] unused
  std::atomic<TFrameListener*> listener_{nullptr};
};

}  // namespace lumotra
