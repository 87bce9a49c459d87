/*
 * Writes the camera states as one XML document, an element per row in the order given. The values
 * pass through Attr, which encodes them, so rows may hold plain text.
 */
#include "http/camera_states.h"

#include <cstdio>

#include "http/markup.h"

namespace lumotra {
namespace {

void Attr(std::string& out, const char* name, const std::string& value) {
  out.append(" ").append(name).append("=\"").append(XMLEncode(value)).append("\"");
}

}  // namespace

std::string FormatCameraStates(const std::vector<TCameraStateRow>& rows, int64_t now_ms) {
  std::string out = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><camstates now=\"" +
                    std::to_string(now_ms) + "\">";
  for (const TCameraStateRow& r : rows) {
    out += "<camera";
    Attr(out, "id", std::to_string(r.id));
    Attr(out, "index", std::to_string(r.index));
    Attr(out, "channel", std::to_string(r.channel));
    Attr(out, "state", r.state);
    Attr(out, "reason", r.reason);
    // Zero means there is no status to report and is written as an empty value, as with since
    // below; the attribute itself stays.
    Attr(out, "http_status", r.http_status ? std::to_string(r.http_status) : "");
    Attr(out, "auth_scheme", r.auth_scheme);
    Attr(out, "since", r.since_ms ? std::to_string(r.since_ms) : "");
    Attr(out, "connects", std::to_string(r.connects));
    Attr(out, "bytes", std::to_string(r.bytes_received));
    Attr(out, "frames", std::to_string(r.frames));
    if (r.frame_age_seconds) {
      char age[32];
      // One decimal place, so an age of 1.26 seconds is written as 1.3.
      std::snprintf(age, sizeof age, "%.1f", *r.frame_age_seconds);
      Attr(out, "age", age);
    }
    out += "/>";
  }
  out += "</camstates>";
  return out;
}

}  // namespace lumotra
