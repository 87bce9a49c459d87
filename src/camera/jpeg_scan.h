// Finds where a JPEG image ends by walking its structure, for images whose
// length nobody stated. Segments that carry a length (APPn, COM, DQT, DHT,
// SOFn, SOS's header, ...) are skipped by it, so an end marker inside them (a
// thumbnail in an EXIF block) cannot end the image; entropy-coded data runs to
// the first marker that is not a stuffed FF 00, a fill byte or a restart
// marker; the end marker after at least one scan ends the image. Anything else
// (bytes where a marker must stand, a start marker inside, a length below 2)
// means the bytes are not a JPEG. Scanning is incremental: bytes may arrive in
// any pieces, and each is looked at once.
// Threads: one scanner belongs to one reader; no locking.
#pragma once

#include <cstdint>

namespace lumotra {

class TJpegScanner {
 public:
  enum class TResult { kMore, kEnd, kInvalid };

  // Starts on a new image whose start marker FF D8 is data[0] of later scans.
  void Reset();
  // Continues over data[0, size): the image's bytes so far (the same start each
  // call, growing). kEnd: the image is Length() bytes.
  TResult Scan(const uint8_t* data, int size);
  int Length() const { return length_; }
  // Where the scan stands: after kInvalid, the offending byte.
  int Position() const { return pos_; }

 private:
  enum class TPart { kMarker, kEntropy };
  TPart part_ = TPart::kMarker;
  int pos_ = 0;  // next byte to look at; may lie beyond the bytes held (a segment being skipped)
  bool scanned_ = false;  // a start of scan was seen: an end marker may end the image
  int length_ = 0;
};

}  // namespace lumotra
