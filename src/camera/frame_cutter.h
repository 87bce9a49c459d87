// Cuts complete JPEG images (FF D8 up to the first FF D9 after it) out of a camera's
// answer fed in arbitrary chunks. Status line, headers, multipart boundaries and any
// other bytes outside an image are skipped without being parsed.
// Threads: one cutter belongs to one input thread; no locking.
#pragma once

#include <cstdint>

#include "camera/buffer.h"

namespace lumotra {

class TFrameCutter {
 public:
  // A camera that sends this much without completing an image is dropped.
  static constexpr int kMaxBuffered = 2 * 1024 * 1024;

  // True once kMaxBuffered bytes or more are held: nothing more is taken, and the
  // caller closes the connection.
  bool Full() const { return buffer_.Size() >= kMaxBuffered; }
  // Receiving without a copy: room for n (> 0) bytes behind the held ones, for the
  // caller to fill, then Commit. Valid until Commit; call nothing else in between.
  uint8_t* Room(int n);
  // Keeps the first `used` bytes of the room as received and gives back the rest.
  void Commit(int used);
  // Appends a received chunk; false (chunk dropped) when the cutter is Full.
  bool Feed(const void* data, int size);
  // Length of the complete image now at the head of the buffer, or -1 when more bytes
  // are needed. Bytes before an image are dropped as they are searched.
  int NextFrame();
  // Takes the image NextFrame measured; valid until the next Feed, Room or Reset.
  const uint8_t* TakeFrame(int length) { return buffer_.Extract(length); }
  // Takes the image NextFrame measured or, when further complete images were
  // received with it, the newest of them (the older ones are dropped);
  // `length` becomes that image's. Valid until the next Feed, Room or Reset.
  const uint8_t* TakeNewestFrame(int& length);
  // Forgets everything held: a new connection starts clean.
  void Reset();

  int Buffered() const { return buffer_.Size(); }

 private:
  TBuffer buffer_{0};
  bool start_found_ = false;
  int resume_ = 0;  // where the next end-marker search begins, relative to the head
  int room_ = 0;    // bytes Room counted as held that Commit has not settled yet
};

}  // namespace lumotra
