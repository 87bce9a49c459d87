#include "camera/answer_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace lumotra {

namespace {

const uint8_t kStart[2] = {0xFF, 0xD8};
// A line of part headers or of the chunked coding longer than this is no such line.
constexpr int kMaxLine = 4096;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// A decimal count; -1 when the text is not one, `limit` + 1 when it is larger than `limit`.
long long ParseCount(std::string_view text, long long limit) {
  text = Trim(text);
  if (text.empty()) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > limit) return limit + 1;
  }
  return value;
}

std::string_view LineAt(const uint8_t* data, int length) {
  return Trim(std::string_view(reinterpret_cast<const char*>(data), length));
}

}  // namespace

uint8_t* TCameraAnswerReader::Room(int n) {
  n = std::max(n, 0);
  frame_ = nullptr;
  buffer_.Reserve(n);  // may throw: then nothing was counted as held
  room_ = n;
  return buffer_.Tail() - n;
}

void TCameraAnswerReader::Commit(int used) {
  used = std::clamp(used, 0, room_);
  buffer_.Unreserve(room_ - used);
  room_ = 0;
  since_frame_ += used;
}

void TCameraAnswerReader::Feed(const void* data, int size) {
  if (size <= 0) return;
  std::memcpy(Room(size), data, size);
  Commit(size);
}

void TCameraAnswerReader::Reset() {
  buffer_.Clear();
  room_ = body_ = raw_ = 0;
  stage_ = TStage::kStart;
  head_ = TAnswerHead();
  fault_ = decode_fault_ = TAnswerFault::kNone;
  body_over_ = false;
  body_left_ = -1;
  chunk_ = TChunk::kSize;
  chunk_left_ = 0;
  cut_ = TCut::kBetween;
  scan_ = 0;
  part_length_ = -1;
  junk_line_ = false;
  jpeg_.Reset();
  since_frame_ = 0;
  image_started_ = false;
  frame_ = nullptr;
  frame_size_ = 0;
}

TAnswerEvent TCameraAnswerReader::Fail(TAnswerFault fault) {
  fault_ = fault;
  stage_ = TStage::kOver;
  return TAnswerEvent::kBad;
}

TAnswerEvent TCameraAnswerReader::Next() {
  for (;;) {
    switch (stage_) {
      case TStage::kOver:
        return fault_ == TAnswerFault::kNone ? TAnswerEvent::kEnd : TAnswerEvent::kBad;
      case TStage::kStart:
        if (!ReadStart()) return TAnswerEvent::kNeedMore;
        continue;
      case TStage::kHead: {
        const TAnswerEvent event = ReadHead();
        if (event == TAnswerEvent::kNeedMore && stage_ == TStage::kStart)
          continue;  // after a 1xx head
        return event;
      }
      case TStage::kBody:
        // Images decoded before a break in the coding still come out first.
        if (decode_fault_ == TAnswerFault::kNone) Decode();
        if (Cut()) {
          since_frame_ = buffer_.Size();
          image_started_ = false;
          return TAnswerEvent::kFrame;
        }
        if (fault_ != TAnswerFault::kNone) return Fail(fault_);
        if (decode_fault_ != TAnswerFault::kNone) return Fail(decode_fault_);
        if (body_over_) {
          stage_ = TStage::kOver;
          continue;
        }
        if (since_frame_ >= kMaxBuffered)
          return Fail(image_started_ ? TAnswerFault::kTooLarge : TAnswerFault::kNotAnImage);
        return TAnswerEvent::kNeedMore;
    }
  }
}

// An answer that starts like HTTP has a head; anything else is a body from its first byte.
bool TCameraAnswerReader::ReadStart() {
  static constexpr std::string_view kHttp = "HTTP/";
  const int have = std::min<int>(buffer_.Size(), static_cast<int>(kHttp.size()));
  if (have == 0) return false;
  if (std::memcmp(buffer_.Head(), kHttp.data(), have) != 0) {
    stage_ = TStage::kBody;
    return true;
  }
  if (have < static_cast<int>(kHttp.size())) return false;
  stage_ = TStage::kHead;
  scan_ = 0;
  return true;
}

TAnswerEvent TCameraAnswerReader::ReadHead() {
  const uint8_t* d = buffer_.Head();
  const int size = buffer_.Size();
  // The head ends at the first empty line (CRLF or a bare LF, as some cameras send).
  for (;;) {
    const void* nl = std::memchr(d + scan_, '\n', size - scan_);
    if (!nl) {
      scan_ = size;
      if (size >= kMaxHead) return Fail(TAnswerFault::kBadHead);
      return TAnswerEvent::kNeedMore;
    }
    const int at = static_cast<int>(static_cast<const uint8_t*>(nl) - d);
    const bool empty =
        (at >= 1 && d[at - 1] == '\n') || (at >= 2 && d[at - 1] == '\r' && d[at - 2] == '\n');
    scan_ = at + 1;
    if (at + 1 > kMaxHead) return Fail(TAnswerFault::kBadHead);
    if (!empty) continue;
    if (!ParseHead(d, at + 1)) return Fail(TAnswerFault::kBadHead);
    Drop(at + 1);
    scan_ = 0;
    if (head_.status < 200) {  // an interim answer (100 Continue): the real one follows
      head_ = TAnswerHead();
      stage_ = TStage::kStart;
      return TAnswerEvent::kNeedMore;
    }
    stage_ = head_.status < 300 ? TStage::kBody : TStage::kOver;
    if (head_.content_length == 0) body_over_ = true;
    body_left_ = head_.content_length;
    return TAnswerEvent::kHead;
  }
}

bool TCameraAnswerReader::ParseHead(const uint8_t* data, int size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t first_end = text.find('\n');
  std::string_view status_line = Trim(text.substr(0, first_end));
  text.remove_prefix(first_end + 1);
  // "HTTP/1.1 200 OK": the version, one space, three digits, and a reason or nothing.
  const size_t space = status_line.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view code = status_line.substr(space + 1, 4);
  if (code.size() < 3 || (code.size() == 4 && code[3] != ' ')) return false;
  for (int i = 0; i < 3; ++i)
    if (code[i] < '0' || code[i] > '9') return false;
  head_.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  if (head_.status < 100 || head_.status > 599) return false;

  bool multipart = false;
  long long length = -1;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // not a header: cameras are not all strict
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    auto is = [&](std::string_view want) {
      return name.size() == want.size() && StartsWithNoCase(name, want);
    };
    if (is("transfer-encoding")) {
      const size_t comma = value.rfind(',');
      const std::string_view last =
          Trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
      head_.chunked = last.size() == 7 && StartsWithNoCase(last, "chunked");
    } else if (is("content-length")) {
      length = ParseCount(value, 1LL << 50);
    } else if (is("content-type")) {
      multipart = StartsWithNoCase(value, "multipart/");
    } else if (is("location")) {
      head_.location = std::string(value);
    } else if (is("www-authenticate")) {
      head_.challenges.emplace_back(value);
    }
  }
  // A multipart stream is endless whatever length it states; chunked coding
  // overrides a length.
  if (!head_.chunked && !multipart) head_.content_length = length;
  return true;
}

void TCameraAnswerReader::Drop(int n) {
  buffer_.Discard(n);
  body_ = std::max(body_ - n, 0);
  raw_ = std::max(raw_ - n, 0);
}

bool TCameraAnswerReader::Decode() {
  if (head_.chunked) return DecodeChunked();
  int n = buffer_.Size() - raw_;
  if (body_left_ >= 0) {
    n = static_cast<int>(std::min<long long>(n, body_left_));
    body_left_ -= n;
    if (body_left_ == 0) {
      body_over_ = true;
      buffer_.Unreserve(buffer_.Size() - (raw_ + n));  // nothing after the body is read
    }
  }
  body_ += n;
  raw_ += n;
  return true;
}

// Chunk data is moved down over the framing removed before it, so the body
// stays contiguous in the buffer; each byte moves at most once.
bool TCameraAnswerReader::DecodeChunked() {
  auto BadChunk = [this] {
    decode_fault_ = TAnswerFault::kBadChunk;
    return false;
  };
  uint8_t* d = buffer_.Tail() - buffer_.Size();
  const int size = buffer_.Size();
  auto line_end = [&](int from) -> int {
    const void* nl = std::memchr(d + from, '\n', size - from);
    return nl ? static_cast<int>(static_cast<const uint8_t*>(nl) - d) : -1;
  };
  while (raw_ < size && !body_over_) {
    if (chunk_ == TChunk::kData) {
      const int n = static_cast<int>(std::min<long long>(chunk_left_, size - raw_));
      if (raw_ != body_) std::memmove(d + body_, d + raw_, n);
      body_ += n;
      raw_ += n;
      chunk_left_ -= n;
      if (chunk_left_ == 0) chunk_ = TChunk::kDataEnd;
      continue;
    }
    if (chunk_ == TChunk::kDataEnd) {  // CRLF after the data (a bare LF is taken too)
      if (d[raw_] == '\n') {
        raw_ += 1;
      } else if (d[raw_] == '\r') {
        if (raw_ + 1 >= size) break;
        if (d[raw_ + 1] != '\n') return BadChunk();
        raw_ += 2;
      } else {
        return BadChunk();
      }
      chunk_ = TChunk::kSize;
      continue;
    }
    const int at = line_end(raw_);
    if (at < 0) {
      if (size - raw_ > kMaxLine) return BadChunk();
      break;
    }
    if (at - raw_ > kMaxLine) return BadChunk();
    const std::string_view line = LineAt(d + raw_, at - raw_);
    raw_ = at + 1;
    if (chunk_ == TChunk::kTrailer) {  // trailer fields are read and ignored
      if (line.empty()) body_over_ = true;
      continue;
    }
    // The size in hex, then optional extensions after ";" (ignored).
    long long value = 0;
    size_t i = 0;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) break;
      value = value * 16 + digit;
      if (value > kMaxChunk) return BadChunk();
    }
    const std::string_view rest = Trim(line.substr(i));
    if (i == 0 || (!rest.empty() && rest.front() != ';')) return BadChunk();
    if (value == 0) {
      chunk_ = TChunk::kTrailer;
    } else {
      chunk_ = TChunk::kData;
      chunk_left_ = value;
    }
  }
  // The bytes not decoded yet (a line still arriving) join the body's end.
  if (raw_ > body_) {
    std::memmove(d + body_, d + raw_, size - raw_);
    buffer_.Unreserve(raw_ - body_);
    raw_ = body_;
  }
  if (body_over_) buffer_.Unreserve(buffer_.Size() - body_);
  return true;
}

bool TCameraAnswerReader::Cut() {
  frame_ = nullptr;
  for (;;) {
    bool progressed = false;
    switch (cut_) {
      case TCut::kBetween:
        progressed = CutBetween();
        break;
      case TCut::kPart:
        progressed = CutPart();
        break;
      case TCut::kImage:
        progressed = CutImage();
        break;
    }
    if (frame_ || fault_ != TAnswerFault::kNone) return frame_ != nullptr;
    if (!progressed) return false;
  }
}

void TCameraAnswerReader::StartImage() {
  cut_ = TCut::kImage;
  junk_line_ = false;
  jpeg_.Reset();
  image_started_ = true;
}

// Between images: part headers line by line, until an image starts (FF D8) or
// the empty line after a Content-Length starts a part of that length. Other
// bytes (boundaries, other headers, a head in a raw stream) are dropped.
bool TCameraAnswerReader::CutBetween() {
  const uint8_t* d = buffer_.Head();
  while (scan_ < body_) {
    const uint8_t* soi = FindBytes(d + scan_, kStart, body_ - scan_);
    const void* nl = std::memchr(d + scan_, '\n', body_ - scan_);
    if (soi && (!nl || static_cast<const void*>(soi) < nl)) {
      Drop(static_cast<int>(soi - d));
      scan_ = 0;
      StartImage();
      return true;
    }
    if (!nl) {
      if (body_ > kMaxLine) {  // no header line: junk, but keep an FF that may start an image
        Drop(body_ - 1);
        part_length_ = -1;
        junk_line_ = true;  // up to its end
        scan_ = 0;
        return false;
      }
      scan_ = std::max(body_ - 1, 0);  // an FF at the end may be half a start marker
      return false;
    }
    const int at = static_cast<int>(static_cast<const uint8_t*>(nl) - d);
    if (junk_line_ || at > kMaxLine) {  // the end of a line too long to be a header
      junk_line_ = false;
      part_length_ = -1;
      Drop(at + 1);
      scan_ = 0;
      d = buffer_.Head();
      continue;
    }
    const std::string_view line = LineAt(d, at);
    if (line.empty()) {
      const long long length = part_length_;
      Drop(at + 1);
      scan_ = 0;
      if (length >= 0) {
        part_length_ = length;
        cut_ = TCut::kPart;
        return true;
      }
      d = buffer_.Head();
      continue;
    }
    if (StartsWithNoCase(line, "content-length:")) {
      part_length_ = ParseCount(line.substr(15), kMaxBuffered);
      if (part_length_ > kMaxBuffered) {
        fault_ = TAnswerFault::kTooLarge;
        return false;
      }
    } else if (line.substr(0, 2) == "--") {
      part_length_ = -1;  // a boundary: a new part's headers follow
    }
    Drop(at + 1);
    scan_ = 0;
    d = buffer_.Head();
  }
  return false;
}

// A part with a stated length: taken whole when it is an image from its first
// byte to its last; otherwise its bytes are cut like any others.
bool TCameraAnswerReader::CutPart() {
  const uint8_t* d = buffer_.Head();
  const int length = static_cast<int>(part_length_);
  if (length < 4) {  // too short for an image: its bytes are cut like any others
    cut_ = TCut::kBetween;
    part_length_ = -1;
    return true;
  }
  if (body_ >= 1 && d[0] != 0xFF) {
    cut_ = TCut::kBetween;
    part_length_ = -1;
    return true;
  }
  if (body_ >= 2 && d[1] != 0xD8) {
    cut_ = TCut::kBetween;
    part_length_ = -1;
    return true;
  }
  if (body_ >= 2) image_started_ = true;
  if (body_ < length) return false;
  if (length >= 4 && d[length - 2] == 0xFF && d[length - 1] == 0xD9) {
    return Yield(length);
  }
  StartImage();  // a wrong length (or padding after the image): its structure decides
  return true;
}

bool TCameraAnswerReader::Yield(int length) {
  frame_ = buffer_.Extract(length);
  frame_size_ = length;
  body_ -= length;
  raw_ -= length;
  cut_ = TCut::kBetween;
  part_length_ = -1;
  return true;
}

bool TCameraAnswerReader::CutImage() {
  const uint8_t* d = buffer_.Head();
  switch (jpeg_.Scan(d, body_)) {
    case TJpegScanner::TResult::kMore:
      return false;
    case TJpegScanner::TResult::kEnd:
      return Yield(jpeg_.Length());
    case TJpegScanner::TResult::kInvalid:
      // Not an image after all. Where its structure broke is usually where the
      // next image starts (a cut-off image runs into the next start marker).
      Drop(std::max(jpeg_.Position(), 1));
      cut_ = TCut::kBetween;
      scan_ = 0;
      part_length_ = -1;
      return true;
  }
  return false;
}

}  // namespace lumotra
