// JPEG-shaped test data for the answer reader's tests: images with the
// structure a camera's JPEG has (segments with lengths, a scan, stuffed bytes,
// restart markers), small enough to feed split at every offset.
#pragma once

#include <string>

namespace lumotra::testing {

// One segment: FF, the marker code, the length (2 + payload) and the payload.
inline std::string Segment(int code, const std::string& payload) {
  const size_t length = payload.size() + 2;
  std::string s = "\xFF";
  s += static_cast<char>(code);
  s += static_cast<char>(length >> 8);
  s += static_cast<char>(length & 0xFF);
  return s + payload;
}

// An image whose scan data carry `tag`, with stuffed FF 00 and a restart marker;
// `app1` (an EXIF block, say) goes in right after the start marker.
inline std::string StructuredJpeg(const std::string& tag, const std::string& app1 = "") {
  std::string s = "\xFF\xD8" + Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  if (!app1.empty()) s += Segment(0xE1, app1);
  s += Segment(0xDB, std::string(65, '\x10'));
  s += Segment(0xDA, std::string("\1\1\0\0\x3F\0", 6));
  s += tag + std::string("\xFF\x00", 2) + "a" + "\xFF\xD3" + "b" + "\xFF\xFF\xD9";
  return s;
}

// An image holding a smaller image (a thumbnail) in its APP1 block, as EXIF writers do.
inline std::string ThumbnailedJpeg(const std::string& tag) {
  return StructuredJpeg(tag, std::string("Exif\0\0", 6) + StructuredJpeg("thumb"));
}

}  // namespace lumotra::testing
