// TCamera: what the camera manager needs of any camera kind.
// Threads: owner thread only.
#pragma once

#include <cstdint>

namespace lumotra {

class TCamera {
 public:
  virtual ~TCamera() = default;

  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Terminate() = 0;
  virtual void PTZCommand(uint8_t command, int arg1, int arg2) = 0;

  // The output channel (1..1024) this camera's frames feed; 0 until set.
  int Channel() const { return channel_; }
  void SetChannel(int channel) { channel_ = channel; }

 private:
  int channel_ = 0;
};

}  // namespace lumotra
