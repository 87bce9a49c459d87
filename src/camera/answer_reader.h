// Reads a camera's answer, fed in arbitrary pieces, and yields its JPEG images.
// The answer is read as HTTP when it starts like HTTP: the status line and
// headers (the head, at most kMaxHead bytes), then the body, decoded first when
// it is sent with `Transfer-Encoding: chunked`. A camera that sends no head at
// all (a raw TCP multipart, or bare JPEGs) is read as a body from its first byte.
// In the body, a multipart part that states its Content-Length is taken as that
// many bytes when they form an image from FF D8 to FF D9; any other image is cut
// by its structure (TJpegScanner). Bytes that are no image are skipped, never
// yielded. The caller acts on a head whose status is not 2xx (authentication,
// redirects, failures); the reader reads no body after it.
// A camera that sends kMaxBuffered bytes without an image is a bad answer: too
// large when an image had started, not an image stream otherwise.
// Threads: one reader belongs to one connection's driver; no locking. Pure: no
// sockets or clocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera/buffer.h"
#include "camera/jpeg_scan.h"

namespace lumotra {

struct TAnswerHead {
  int status = 0;  // 200, 401, ...
  bool chunked = false;
  long long content_length = -1;        // the body's, when stated and used; -1 otherwise
  std::string location;                 // Location, as sent
  std::vector<std::string> challenges;  // each WWW-Authenticate value, in order
};

enum class TAnswerEvent {
  kNeedMore,  // feed more bytes
  kHead,      // the head was read: see Head(); for a 2xx status keep calling Next
  kFrame,     // an image: FrameData() / FrameSize()
  kEnd,       // the answer is over (its stated length, the last chunk, or a non-2xx head)
  kBad,       // a bad answer: see Fault(); nothing more is read
};

enum class TAnswerFault {
  kNone,
  kBadHead,     // a head that is not HTTP, or over kMaxHead bytes
  kBadChunk,    // a chunk size line or chunk end that breaks the chunked coding, or a chunk over
                // kMaxChunk
  kTooLarge,    // kMaxBuffered bytes inside an unfinished image, or a part stated larger than that
  kNotAnImage,  // kMaxBuffered bytes without any image
};

class TCameraAnswerReader {
 public:
  static constexpr int kMaxBuffered = 2 * 1024 * 1024;
  static constexpr int kMaxHead = 16 * 1024;
  static constexpr long long kMaxChunk = 16 * 1024 * 1024;

  // Receiving without a copy: room for n (> 0) bytes behind the held ones, for the
  // caller to fill, then Commit. Invalidates the frame last yielded.
  uint8_t* Room(int n);
  void Commit(int used);
  // Appends bytes (Room + Commit in one).
  void Feed(const void* data, int size);

  // What the bytes fed so far give next. After kFrame, FrameData's bytes stay
  // readable until the next Room, Feed or Reset (later Next calls keep them,
  // though FrameData moves on), so a caller may look past an image for a newer one.
  TAnswerEvent Next();
  const uint8_t* FrameData() const { return frame_; }
  int FrameSize() const { return frame_size_; }
  const TAnswerHead& Head() const { return head_; }
  TAnswerFault Fault() const { return fault_; }

  // Forgets everything: a new connection starts clean.
  void Reset();
  // Frees the room the held bytes do not need, so that a camera waiting between
  // images holds little memory (a server may pull a thousand cameras).
  // Invalidates the frame last yielded, like Room.
  void ReleaseRoom() { buffer_.Shrink(); }
  // Bytes held (raw and decoded, not yet taken or dropped).
  int Buffered() const { return buffer_.Size(); }

 private:
  enum class TStage { kStart, kHead, kBody, kOver };
  enum class TChunk { kSize, kData, kDataEnd, kTrailer };
  enum class TCut { kBetween, kPart, kImage };

  TAnswerEvent Fail(TAnswerFault fault);
  bool ReadStart();
  TAnswerEvent ReadHead();
  bool ParseHead(const uint8_t* data, int size);
  // Turns raw bytes into body bytes; false on a break in the coding (decode_fault_ set).
  bool Decode();
  bool DecodeChunked();
  // Cuts the next image out of the body bytes; true when frame_ is set.
  bool Cut();
  bool CutBetween();
  bool CutPart();
  bool CutImage();
  void Drop(int n);
  // Takes the image at the body's head as the frame; true.
  bool Yield(int length);
  void StartImage();

  TBuffer buffer_{0};
  int room_ = 0;
  // Offsets from the buffer's head: [0, body_) decoded body bytes, [raw_, size) raw
  // bytes not yet decoded; [body_, raw_) is framing already removed.
  int body_ = 0;
  int raw_ = 0;
  TStage stage_ = TStage::kStart;
  TAnswerHead head_;
  TAnswerFault fault_ = TAnswerFault::kNone;
  TAnswerFault decode_fault_ = TAnswerFault::kNone;  // reported once the images before it are out
  bool body_over_ = false;                           // the body's last byte was decoded
  long long body_left_ = -1;  // identity body with a stated length: bytes still to come
  TChunk chunk_ = TChunk::kSize;
  long long chunk_left_ = 0;
  TCut cut_ = TCut::kBetween;
  int scan_ = 0;                // kBetween: body bytes already looked at
  long long part_length_ = -1;  // Content-Length of the part whose header is being read
  bool junk_line_ = false;      // kBetween: the rest of an over-long line is being skipped
  TJpegScanner jpeg_;
  long long since_frame_ = 0;   // bytes received since the last image
  bool image_started_ = false;  // an image start was seen since the last image
  const uint8_t* frame_ = nullptr;
  int frame_size_ = 0;
};

}  // namespace lumotra
