// Documents the pages ask for beside the Parts' own: who is watching and
// which channels matter (/viewinfo.xml, any user), and how the cameras are
// doing (/admin/camstates.xml, administrators).
#include "http/viewer_documents.h"

#include <chrono>

#include "core/channel_use.h"
#include "data/user_manager.h"
#include "http/admin_forms.h"
#include "http/camera_states.h"
#include "http/login_guard.h"
#include "http/pending_changes.h"
#include "http/store_documents.h"

namespace lumotra {
namespace {

int64_t UnixMs(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The reason's word in the document (camera_states.h).
const char* ReasonCode(TCameraReason reason) {
  switch (reason) {
    case TCameraReason::kNone:
      return "";
    case TCameraReason::kNameNotFound:
      return "name_not_found";
    case TCameraReason::kRefused:
      return "refused";
    case TCameraReason::kNoAnswer:
      return "no_answer";
    case TCameraReason::kHttpStatus:
      return "http";
    case TCameraReason::kTooLarge:
      return "too_large";
    case TCameraReason::kNotImageStream:
      return "not_image";
    case TCameraReason::kClosed:
      return "closed";
    case TCameraReason::kNoData:
      return "no_data";
  }
  return "";
}

}  // namespace

void TViewerDocuments::HandleViewInfo(const THttpRequest& req, THttpResponse& res) {
  int32_t level = 0;
  // The access rule has just verified these credentials from this address
  // when they are right; nothing is checked again here.
  if (!req.auth_user.empty() || !req.auth_password.empty())
    level = std::max(
        0, ctx_.users.CheckVouched(req.auth_user, req.auth_password, [&](const std::string& key) {
          return ctx_.login_guard.VerifiedFrom(req.client_ip, key);
        }));
  const bool admin = level > 999;
  std::string out = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><viewinfo level=\"" +
                    std::to_string(level) + "\" admin=\"" + (admin ? "1" : "0") + "\" pending=\"" +
                    (admin && ctx_.pending.Pending() ? "1" : "0") + "\">";
  out += GetNotableChannelElements();
  out += "</viewinfo>";
  res.cache_control = "no-cache";
  SendDocument(res, std::move(out));
}

void TViewerDocuments::HandleCamStatesXml(const THttpRequest&, THttpResponse& res) {
  std::vector<TCameraStateRow> rows;
  const WallTime now = WallClock::now();
  {
    for (const TCameraSample& s : ctx_.channel_use.CameraSamples()) {
      TCameraStateRow row;
      row.id = s.id;
      row.index = s.index;
      row.channel = s.channel;
      row.connects = s.counters->connects.Get();
      row.bytes_received = s.counters->bytes_received.Get();
      const TCameraHealthView health = s.counters->health.Get();
      row.state = CameraStateName(health.state);
      row.reason = ReasonCode(health.reason);
      row.http_status = health.http_status;
      row.auth_scheme = health.auth_scheme;
      row.since_ms = UnixMs(health.changed);
      if (const TChannel* c = ctx_.channels.Channel(s.channel)) {
        row.frames = c->FramesReceived();
        if (row.frames > 0) {
          const std::chrono::duration<double> age = c->Now() - c->LatestFrameTime();
          row.frame_age_seconds = std::max(0.0, age.count());
        }
      }
      rows.push_back(std::move(row));
    }
  }
  res.cache_control = "no-cache";
  SendDocument(res, FormatCameraStates(rows, UnixMs(now)));
}

}  // namespace lumotra
