// Reads an MJPEG stream response just far enough to count its parts: the
// response header, then per part the delimiter line, the part's header lines
// and Content-Length bytes of body, which the caller may skip unread. Pure;
// one instance per connection, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

  State state() const { return state_; }
  int status() const { return status_; }
  uint64_t parts() const { return parts_; }
  uint64_t frame_bytes() const { return frame_bytes_; }

 private:
  void Line(const std::string& line);
  uint64_t EndBody(size_t n);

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
};

}  // namespace lumotra::bench
