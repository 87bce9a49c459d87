#include "camera/jpeg_scan.h"

#include <cstring>

namespace lumotra {

void TJpegScanner::Reset() {
  part_ = TPart::kMarker;
  pos_ = 0;
  scanned_ = false;
  length_ = 0;
}

TJpegScanner::TResult TJpegScanner::Scan(const uint8_t* data, int size) {
  while (pos_ < size) {
    if (part_ == TPart::kEntropy) {
      const void* ff = std::memchr(data + pos_, 0xFF, size - pos_);
      if (!ff) {
        pos_ = size;
        return TResult::kMore;
      }
      const int at = static_cast<int>(static_cast<const uint8_t*>(ff) - data);
      if (at + 1 >= size) {
        pos_ = at;  // the byte after FF decides: wait for it
        return TResult::kMore;
      }
      const uint8_t next = data[at + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        pos_ = at + 2;  // stuffed byte or restart marker: still entropy-coded data
      } else if (next == 0xFF) {
        pos_ = at + 1;  // fill byte before a marker
      } else {
        pos_ = at;
        part_ = TPart::kMarker;
      }
      continue;
    }
    if (pos_ == 0) {  // an image begins with its start marker, nothing before it
      if (data[0] != 0xFF) return TResult::kInvalid;
      if (size < 2) return TResult::kMore;
      if (data[1] != 0xD8) return TResult::kInvalid;
      pos_ = 2;
      continue;
    }
    // A marker must stand here: FF, any fill FFs, then its code.
    if (data[pos_] != 0xFF) return TResult::kInvalid;
    if (pos_ + 1 >= size) return TResult::kMore;
    const uint8_t code = data[pos_ + 1];
    if (code == 0xFF) {
      ++pos_;
      continue;
    }
    if (code == 0xD8) return TResult::kInvalid;  // a second start: this image was cut off
    if (code == 0xD9) {
      if (!scanned_) return TResult::kInvalid;  // no picture in it
      length_ = pos_ + 2;
      return TResult::kEnd;
    }
    if (code == 0x00) return TResult::kInvalid;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // markers without a length
      pos_ += 2;
      continue;
    }
    if (pos_ + 3 >= size) return TResult::kMore;
    const int length = (data[pos_ + 2] << 8) | data[pos_ + 3];
    if (length < 2) return TResult::kInvalid;
    pos_ += 2 + length;
    if (code == 0xDA) {
      part_ = TPart::kEntropy;
      scanned_ = true;
    }
  }
  return TResult::kMore;
}

}  // namespace lumotra
