// Where a camera input puts each image it has cut out of its camera's answer:
// the channel the camera feeds. The camera side knows only this interface; the
// channels implement it.
// Threads: Publish runs on a camera input thread, many at once (one per loop of
// the input pool); an implementation must be safe for that and return quickly.
#pragma once

namespace lumotra {

class TFrameSink {
 public:
  // `data` holds one complete image of `size` bytes, valid only during the
  // call: the sink keeps a copy.
  virtual void Publish(int channel, const char* data, int size) = 0;

 protected:
  ~TFrameSink() = default;
};

}  // namespace lumotra
