/*
 * Writes the text that goes ahead of a JPEG frame.
 */
#include "http/multipart.h"

namespace lumotra {

std::string PartHeader(size_t frame_size, bool first_part) {
  std::string h;
  // A later part's fixed text takes 62 bytes, leaving 18 for the digits.
  h.reserve(80);
  if (!first_part) h += "\r\n";
  h += "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: ";
  h += std::to_string(frame_size);
  h += "\r\n\r\n";
  return h;
}

}  // namespace lumotra
