// Reads an MJPEG stream response just far enough to count its parts: the
// response header, then per part the delimiter line, the part's header lines
// and Content-Length bytes of body, which the caller may skip unread except
// for a few first bytes it asks to see (a stamp the camera put there). Pure;
// one instance per connection, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lumotra::bench {

class TMultipartCounter {
 public:
  enum class State {
    kResponseHeader,  // before the end of the response header
    kStreaming,       // a multipart response: counting parts
    kNotAStream,      // status 200 without a multipart body (no frame yet)
    kHttpError,       // any other status
    kFramingError,    // bytes that do not fit the part layout
  };

  // Takes received bytes; returns the number of parts completed by them.
  uint64_t Feed(const char* data, size_t size);

  // Body bytes of the current part still to come: the caller may drop up to
  // this many bytes unread and report them with SkipBody.
  size_t BodyRemaining() const { return body_remaining_; }
  uint64_t SkipBody(size_t n);  // parts completed (0 or 1)

  // Keeps the first `n` bytes of each part's body and hands them to OnPart
  // when the part ends. Those bytes must come through Feed: skip only while
  // BodyHeadWanted() is 0.
  void KeepBodyHead(size_t n) { keep_ = n; }
  size_t BodyHeadWanted() const;
  // Called at the end of every part, with its kept first bytes (fewer when
  // the body was shorter, or when the caller skipped them).
  std::function<void(std::string_view head)> OnPart;

  State state() const { return state_; }
  int status() const { return status_; }
  uint64_t parts() const { return parts_; }
  uint64_t frame_bytes() const { return frame_bytes_; }

 private:
  void Line(const std::string& line);
  uint64_t EndBody(const char* data, size_t n);  // data null when skipped
  void PartDone();

  State state_ = State::kResponseHeader;
  int status_ = 0;
  bool multipart_ = false;
  // Within the stream: waiting for the delimiter, or reading part headers.
  bool in_part_headers_ = false;
  long long content_length_ = -1;
  std::string line_;
  size_t body_remaining_ = 0;
  uint64_t parts_ = 0;
  uint64_t frame_bytes_ = 0;
  size_t keep_ = 0;
  std::string head_;  // the current part's first body bytes, up to keep_
};

}  // namespace lumotra::bench
