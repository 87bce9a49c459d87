#include "camera/frame_cutter.h"

namespace lumotra {

namespace {
const uint8_t kStart[2] = {0xFF, 0xD8};
const uint8_t kEnd[2] = {0xFF, 0xD9};
}  // namespace

bool TFrameCutter::Feed(const void* data, int size) {
  if (buffer_.Size() >= kMaxBuffered) return false;
  buffer_.Append(data, size);
  return true;
}

// Taking an image only moves the buffer's head, and the search after it only
// moves the head or empties the buffer without touching its bytes: every image
// taken stays readable until the next Feed.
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
