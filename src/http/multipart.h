// The MJPEG stream's wire format: a multipart/x-mixed-replace body whose parts
// are JPEG frames. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumotra {

// The boundary parameter is "myboundary", so the delimiter lines are
// "--myboundary" as the multipart standard (RFC 2046) builds them: strict
// readers (browsers' <img>, ffmpeg, GStreamer, VLC) find every part, and
// clients that search the body for "--myboundary" find it as before.
inline constexpr std::string_view kMultipartContentType =
    "multipart/x-mixed-replace; boundary=myboundary";

// The bytes sent before a frame of `frame_size` bytes: the delimiter line,
// the part's two header lines and the empty line; every part after the first
// begins with the CR LF that ends the previous frame.
std::string PartHeader(size_t frame_size, bool first_part);

}  // namespace lumotra
