// The camera states document of the administration (/admin/camstates.xml):
// per running camera its state, the reason it fails, and its channel's frame
// figures, for the camera list and the status page. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumotra {

struct TCameraStateRow {
  int id = 0;               // the Cams row it was loaded from
  int index = 0;            // position in the running list, from 1
  int channel = 0;          // its channel as loaded
  std::string state;        // "idle", "starting", "delivering", "failing"
  std::string reason;       // while failing: "name_not_found", "refused", "no_answer", "http",
                            // "too_large", "not_image", "closed", "no_data"
  int http_status = 0;      // with "http"
  std::string auth_scheme;  // with "http" 401: the scheme the camera asked for
  int64_t since_ms = 0;     // when state or reason last changed (Unix ms; 0: not known)
  uint64_t connects = 0;
  uint64_t bytes_received = 0;
  uint64_t frames = 0;                      // frames its channel received
  std::optional<double> frame_age_seconds;  // age of the channel's latest frame
};

// <?xml ...?><camstates now="ms"><camera id=".." index=".." channel=".."
// state=".." reason=".." http_status=".." auth_scheme=".." since=".."
// connects=".." bytes=".." frames=".." age=".."/>...</camstates>; attribute
// values encoded, "age" left out before the first frame.
std::string FormatCameraStates(const std::vector<TCameraStateRow>& rows, int64_t now_ms);

}  // namespace lumotra
