/*
 * Feed is a small state machine: outside a body it collects bytes up to each LF and hands the line
 * to Line, which moves from the response header to the part headers and sets body_remaining_ at a
 * part's blank line. While that is above zero, EndBody consumes bytes by count without looking for
 * delimiters, and PartDone closes the part. Unfinished lines and bodies stay in members, so a read
 * may end at any byte.
 */
#include "multipart_counter.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumotra::bench {
namespace {
constexpr size_t kMaxLine = 2048;

bool StartsNoCase(const std::string& s, const char* prefix) {
  size_t n = strlen(prefix);
  return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}
}  // namespace

uint64_t TMultipartCounter::Feed(const char* data, size_t size) {
  const uint64_t before = parts_;
  size_t i = 0;
  while (i < size && (state_ == State::kResponseHeader || state_ == State::kStreaming)) {
    if (body_remaining_ > 0) {
      size_t n = std::min(body_remaining_, size - i);
      EndBody(data + i, n);
      i += n;
      continue;
    }
    char c = data[i++];
    if (c == '\n') {
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      std::string line;
      line.swap(line_);
      Line(line);
    } else if (line_.size() < kMaxLine) {
      line_ += c;
    } else {
      state_ = State::kFramingError;
    }
  }
  return parts_ - before;
}

uint64_t TMultipartCounter::SkipBody(size_t n) { return EndBody(nullptr, std::min(n, body_remaining_)); }

size_t TMultipartCounter::BodyHeadWanted() const {
  if (body_remaining_ == 0 || head_.size() >= keep_) return 0;
  return std::min(keep_ - head_.size(), body_remaining_);
}

uint64_t TMultipartCounter::EndBody(const char* data, size_t n) {
  // Skipped bytes come with a null pointer: they count towards the body but never enter head_.
  if (data && head_.size() < keep_) head_.append(data, std::min(n, keep_ - head_.size()));
  body_remaining_ -= n;
  frame_bytes_ += n;
  if (body_remaining_ > 0) return 0;
  PartDone();
  return 1;
}

void TMultipartCounter::PartDone() {
  ++parts_;
  if (OnPart) OnPart(head_);
  // The view given to OnPart points into head_, so it holds only during the call.
  head_.clear();
}

void TMultipartCounter::Line(const std::string& line) {
  if (state_ == State::kResponseHeader) {
    if (status_ == 0) {
      // "HTTP/1.1 200 OK"
      size_t space = line.find(' ');
      status_ = space == std::string::npos ? -1 : atoi(line.c_str() + space + 1);
      if (!StartsNoCase(line, "HTTP/") || status_ <= 0) state_ = State::kFramingError;
    } else if (StartsNoCase(line, "Content-Type:")) {
      multipart_ = line.find("multipart/x-mixed-replace") != std::string::npos;
    } else if (line.empty()) {
      // The status is tested first, so a 401 ends in kHttpError whatever its content type.
      state_ = status_ != 200 ? State::kHttpError : multipart_ ? State::kStreaming : State::kNotAStream;
    }
    return;
  }
  if (!in_part_headers_) {
    // Between parts: the CR LF that precedes every delimiter after the first.
    if (line.empty()) return;
    if (line.compare(0, 2, "--") != 0) {
      state_ = State::kFramingError;
      return;
    }
    in_part_headers_ = true;
    // Forgets the previous part's length, so a part without Content-Length fails at its blank
    // line.
    content_length_ = -1;
    return;
  }
  if (StartsNoCase(line, "Content-Length:")) {
    char* end = nullptr;
    content_length_ = strtoll(line.c_str() + 15, &end, 10);
    if (end == line.c_str() + 15 || content_length_ < 0) state_ = State::kFramingError;
  } else if (line.empty()) {
    in_part_headers_ = false;
    if (content_length_ < 0) {
      state_ = State::kFramingError;
      return;
    }
    body_remaining_ = static_cast<size_t>(content_length_);
    // Feed calls EndBody only while body bytes remain, so an empty part has to end here.
    if (body_remaining_ == 0) PartDone();
  }
}

}  // namespace lumotra::bench
