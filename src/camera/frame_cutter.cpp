#include "camera/frame_cutter.h"

#include <algorithm>
#include <cstring>

namespace lumotra {

namespace {
const uint8_t kStart[2] = {0xFF, 0xD8};
const uint8_t kEnd[2] = {0xFF, 0xD9};
}  // namespace

uint8_t* TFrameCutter::Room(int n) {
  n = std::max(n, 0);
  buffer_.Reserve(n);  // may throw: then nothing was counted as held
  room_ = n;
  return buffer_.Tail() - n;
}

void TFrameCutter::Commit(int used) {
  buffer_.Unreserve(room_ - std::clamp(used, 0, room_));
  room_ = 0;
}

bool TFrameCutter::Feed(const void* data, int size) {
  if (Full()) return false;
  if (size > 0) {
    std::memcpy(Room(size), data, size);
    Commit(size);
  }
  return true;
}

// Taking an image only moves the buffer's head, and the search after it only
// moves the head or empties the buffer without touching its bytes: every image
// taken stays readable until the next Feed or Room.
const uint8_t* TFrameCutter::TakeNewestFrame(int& length) {
  const uint8_t* frame = TakeFrame(length);
  for (int next; (next = NextFrame()) > 0;) {
    frame = TakeFrame(next);
    length = next;
  }
  return frame;
}

void TFrameCutter::Reset() {
  buffer_.Clear();
  room_ = 0;
  start_found_ = false;
  resume_ = 0;
}

int TFrameCutter::NextFrame() {
  if (!start_found_ && buffer_.Size() > 2) {
    const uint8_t* at = FindBytes(buffer_.Head(), kStart, buffer_.Size());
    if (at) {
      buffer_.Discard(static_cast<int>(at - buffer_.Head()));
      start_found_ = true;
    } else if (buffer_.Tail()[-1] == 0xFF) {
      // Keep a trailing FF: it may be the first half of a start marker split across
      // reads, and dropping it would lose the whole next image.
      buffer_.Discard(buffer_.Size() - 1);
    } else {
      buffer_.Clear();
    }
  }
  if (start_found_ && buffer_.Size() > 2) {
    const uint8_t* at = FindBytes(buffer_.Head() + resume_, kEnd, buffer_.Size() - resume_);
    if (at) {
      start_found_ = false;
      resume_ = 0;
      return static_cast<int>(at - buffer_.Head()) + 2;
    }
    // The last byte may be the FF of a split end marker: search it again next time.
    resume_ = buffer_.Size() - 2;
  }
  return -1;
}

}  // namespace lumotra
