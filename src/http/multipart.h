// The MJPEG stream's wire format: a multipart/x-mixed-replace body whose parts
// are JPEG frames. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumotra {

// The boundary parameter is "--myboundary" and the delimiter lines are
// "--myboundary" too (two hyphens fewer than the multipart standard asks);
// the viewers of this system read the lines as sent.
inline constexpr std::string_view kMultipartContentType =
    "multipart/x-mixed-replace; boundary=--myboundary";

// The bytes sent before a frame of `frame_size` bytes: the delimiter line,
// the part's two header lines and the empty line; every part after the first
// begins with the CR LF that ends the previous frame.
std::string PartHeader(size_t frame_size, bool first_part);

}  // namespace lumotra
