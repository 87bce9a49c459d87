// The HTTP side of the relay: owns the 1024 channels, the user directory and
// the HTTP component; dispatches every request by URL prefix after the access
// rule; hands channel use, PTZ commands and restarts to the owner thread.
// Threads: construction, destruction, SetActive, SetPort, DeliverFrame and the
// idle scan on the owner thread (all four events are raised there); request
// handlers on connection threads; the video prefixes, channels and user
// directory from any thread under their own locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/counter.h"
#include "base/owner_loop.h"
#include "core/cam_manager.h"
#include "core/channel_table.h"
#include "http/http_component.h"
#include "http/http_message.h"
#include "http/login_guard.h"
#include "http/url_table.h"

namespace lumotra {

class TUserManager;
struct TStoreSnapshot;
class TStreamWorkers;
struct TemplateValues;

// One PTZ command on its way from a request thread to the owner thread.
struct TPTZRequest {
  int Channel = 0;
  uint8_t Command = 0;
  int Arg1 = 0;
  int Arg2 = 0;
};

class THTTPServer {
 public:
  static constexpr int kChannelCount = TChannelTable::kChannelCount;
  static constexpr int kIdleTimerId = 1000;
  // Realm of the 401 answer and the Server header of the video answers.
  static constexpr std::string_view kRealm = "Stream Server";
  static constexpr std::string_view kServerSoftware = "IP Lumotra";

  // On the owner thread: loads the users and the channel settings; not listening yet.
  explicit THTTPServer(OwnerLoop& loop);
  ~THTTPServer();
  THTTPServer(const THTTPServer&) = delete;
  THTTPServer& operator=(const THTTPServer&) = delete;

  // Starts or stops listening; logs "[HTTP Server] Started"/"Stopped", or the
  // error (the server then stays inactive). Stopping closes every connection
  // and waits up to 10 s, serving the owner loop's synchronous hand-offs meanwhile.
  void SetActive(bool active);
  bool Active() const { return component_.Active(); }
  // Why the last SetActive(true) left the server inactive; empty after a start.
  // Owner thread.
  const std::string& StartError() const { return start_error_; }

  int Port() const { return component_.Port(); }
  void SetPort(int port) { component_.SetPort(port); }
  // The port actually bound while active (differs from Port only for port 0).
  int ListeningPort() const { return component_.ListeningPort(); }

  std::string MJPEGPath() const;
  void SetMJPEGPath(std::string path);
  std::string JPEGPath() const;
  void SetJPEGPath(std::string path);

  const std::string& RootFolder() const { return root_folder_; }

  // The channels the endpoints serve and the cameras feed.
  TChannelTable& Channels() { return channels_; }
  // Shorthands for the channel table's operations.
  bool DeliverFrame(int channel, const char* data, int size) {
    return channels_.DeliverFrame(channel, data, size);
  }
  TChannel* Channel(int n) { return channels_.Channel(n); }
  void LoadChannels() { channels_.LoadChannels(); }
  void ApplyChannels(const std::vector<TChannelInfo>& rows) { channels_.ApplyChannels(rows); }
  TUserManager& Users() { return *users_; }
  // HTTP connections open now (the streams the workers serve included).
  int ConnectionCount() const { return component_.ConnectionCount(); }
  // How many failed password checks lock a client address, and for how long.
  void SetLoginLimits(const TLoginLimits& limits) { login_guard_.SetLimits(limits); }
  // Which connections the server takes (open at once, waiting per address);
  // from the next activation.
  void SetAdmissionLimits(const TAdmissionLimits& limits) {
    THttpLimits all = component_.Limits();
    all.admission = limits;
    component_.SetLimits(all);
  }

  // Where the server listens and which proxies may name a client (see
  // THttpComponent); from the next activation.
  void SetListenAddress(std::string address) { component_.SetListenAddress(std::move(address)); }
  void SetTrustedProxies(TAddressList proxies) { component_.SetTrustedProxies(std::move(proxies)); }

  // The streaming workers, which serve every stream after its first part.
  TStreamWorkers& StreamWorkers() { return *workers_; }

  // --- Metrics.
  // Connections refused by a connection limit (counted by the HTTP component
  // or a handler through CountRefusedConnection); any thread.
  void CountRefusedConnection() { component_.CountRefusedConnection(); }
  uint64_t RefusedConnections() const { return component_.RefusedConnections(); }
  // Requests refused because their credentials named no user or a wrong password.
  uint64_t FailedLogins() const { return failed_logins_.Get(); }
  // Where the metrics page reads the cameras' counters (the camera manager's
  // CameraSamples); set on the owner thread before the server is activated.
  // Unset: no camera rows, and no channel's cameras count as running.
  std::function<std::vector<TCameraSample>()> CameraSamples;

  // Events, raised on the owner thread; an unset event is skipped.
  std::function<void(int channel, uint8_t command, int arg1, int arg2)> OnPTZCommand;
  std::function<void(int channel)> OnChannelStart;
  std::function<void(int channel)> OnChannelStop;
  // An apply whose store was read completely: restart the cameras and the
  // listener from the snapshot (its users and channels are already in).
  std::function<void(std::shared_ptr<const TStoreSnapshot>)> OnRestart;

  // --- For the request handlers (connection threads).

  // The file's text as lines each ended by CR LF; empty when it is missing.
  std::string LoadTextFile(const std::string& path) const;
  // The error page (admin/error.html with {error_header} and {error_text}
  // filled) as the response body; the status stays as it is.
  void SendError(THttpResponse& res, std::string_view header, std::string_view message) const;
  // Hand-offs to the owner thread: the first two wait until it is done.
  void ChannelUseMessage(int channel, bool use);
  // A video request uses the channel: its cameras must run. Hands that to the
  // owner thread and waits, unless the cameras were started since the server
  // was last activated and no idle scan has stopped them since (the hand-off
  // would change nothing, and every snapshot would wait for the owner thread).
  void ChannelInUse(int channel);
  void PTZCommandMessage(const TPTZRequest& request);
  void RestartMessage(std::shared_ptr<const TStoreSnapshot> snapshot);

  // The dispatcher: trace line, access rule, URL table, error catch-all.
  void CommandGet(THttpRequest& req, THttpResponse& res);
  // The access rule. A client address that keeps failing password checks
  // gets nothing checked until its window ends: only credentials verified
  // from that address before still pass (TLoginGuard).
  bool CheckAccess(const THttpRequest& req) const;
  // The values of the common page placeholders for this request.
  TemplateValues TemplateValuesFor(const THttpRequest& req) const;

  // --- The handlers of the URL table (url_table.cpp), by area. Each runs on
  // the request's connection thread after the access rule (see THandler).

  // Video (video_endpoints.cpp). "channel" 1..1024, else an empty 200.
  // A request for a channel without a fresh frame whose cameras were asked to
  // start holds on until the first frame arrives, up to kFirstFrameWait: a
  // player's first request then gets video, not an empty 200.
  static constexpr std::chrono::milliseconds kFirstFrameWait{10000};
  // One JPEG of the channel's latest frame, or an empty 200 after 500 ms
  // when it stays stale.
  void HandleJPEG(const THttpRequest& req, THttpResponse& res);
  // A multipart/x-mixed-replace stream paced by "fps" (1..100, capped by the
  // channel's MaxFPS) until the channel goes stale, the client leaves or the
  // server stops; an empty 200 after 500 ms when the channel is disabled or
  // stays stale. The header and the first part go out on the connection's
  // thread; then the streaming workers (stream_workers.h) own the stream.
  void HandleMJPEG(const THttpRequest& req, THttpResponse& res);
  // Any camera feeds `channel` (read from CameraSamples; none when unset).
  bool ChannelHasCameras(int channel) const;

  // Files (static_files.cpp): a file under the web root; HTML files are
  // templates with the common placeholders filled; a folder without its "/"
  // is redirected; anything else is a 404.
  void ServeFile(const THttpRequest& req, THttpResponse& res);

  // Control (control_endpoints.cpp).
  // Starts the channel's cameras and hands them the command chosen from
  // "move", "preset" or "zoom"; the answer is an empty 200.
  void HandlePTZ(const THttpRequest& req, THttpResponse& res);
  // Answers an empty 200.
  void HandleLog(const THttpRequest& req, THttpResponse& res);
  // Queues a restart of the coordinator and reloads users and channels now;
  // refuses cross-site requests first.
  void HandleRestart(const THttpRequest& req, THttpResponse& res);

  // Camera administration (admin_cams.cpp). A refused action answers the
  // error page headed "Ошибка!" with the first failed check's text and
  // writes and logs nothing; a done change logs one debug line and
  // redirects to /admin/cams.html. The changing actions first refuse
  // cross-site requests (RefuseCrossSite). Camera passwords never leave:
  // pages and documents carry the "unchanged" marker instead.
  //
  // The edit form of camera "cam_id": admin/editcam.html with the camera's
  // placeholders filled (texts encoded, the channel list with its channel
  // selected, the marker for a stored password); nothing else is expanded.
  void HandleEditCamPage(const THttpRequest& req, THttpResponse& res);
  // Adds a camera: name (trimmed), model (its stream path and command paths
  // become the camera's), host (trimmed), port (1..65535, also the PTZ
  // port), channel (1..1024), user and password (trimmed), checked in that
  // order.
  void HandleAddCam(const THttpRequest& req, THttpResponse& res);
  // Overwrites camera "cam_id" (a number; not looked up): name and host
  // trimmed, port, PTZ port and channel checked as on add, user, password,
  // stream path and the command paths stored exactly as sent; the marker as
  // password keeps the stored one.
  void HandleEditCam(const THttpRequest& req, THttpResponse& res);
  // Deletes camera "cam_id" when it exists.
  void HandleDelCam(const THttpRequest& req, THttpResponse& res);
  // The XML documents, sent with their length and the default content type;
  // an id that is missing or not a number reads as 0 (all models for
  // "manufacturer_id", no row for the others).
  void HandleCamsXml(const THttpRequest& req, THttpResponse& res);
  void HandleCamInfoXml(const THttpRequest& req, THttpResponse& res);  // "cam_id"
  void HandleCamManufacturersXml(const THttpRequest& req, THttpResponse& res);
  void HandleCamModelsXml(const THttpRequest& req, THttpResponse& res);     // "manufacturer_id"
  void HandleCamModelInfoXml(const THttpRequest& req, THttpResponse& res);  // "model_id"
  // The Photo bytes of model "model_id" as image/jpeg, whatever they hold;
  // an empty 200 with nothing set when the model does not exist.
  void HandleModelImage(const THttpRequest& req, THttpResponse& res);

  // User administration (admin_users.cpp). They change the database only: the
  // user directory takes a change with the next restart. A refused action
  // answers the error page with its text and changes nothing; a done one
  // redirects to /admin/users.html and logs one debug line. The changing
  // actions first refuse cross-site requests (RefuseCrossSite).
  // The edit form of "user_id": {user_id}, {user_name}, {user_password},
  // {user_password_confirm} (both the "unchanged" marker, never the stored
  // hash) and {user_level} filled in admin/edituser.html.
  void HandleEditUserPage(const THttpRequest& req, THttpResponse& res);
  // A new user from "user_name" (stored untrimmed), "user_password" and its
  // confirmation (stored as a salted hash) and "user_level" (1..1000); a name
  // taken in any letter case is refused.
  void HandleAddUser(const THttpRequest& req, THttpResponse& res);
  // New password (or the marker, which keeps it) and level of "user_id"; the
  // name never changes, and root's level stays 1000.
  void HandleEditUser(const THttpRequest& req, THttpResponse& res);
  // Deletes "user_id", never root (in any letter case).
  void HandleDelUser(const THttpRequest& req, THttpResponse& res);
  // The users list document, and the document of "user_id" (0 when not a
  // number) with the marker as its password.
  void HandleUsersXml(const THttpRequest& req, THttpResponse& res);
  void HandleUserInfoXml(const THttpRequest& req, THttpResponse& res);

  // Channel and settings administration (admin_channels.cpp). Refusals and
  // redirects as for users, to /admin/channels.html or /admin/settings.html.
  // The channel documents: every row, and the row of "channel_id" (0 when
  // not a number; empty above 1024).
  void HandleChannelsXml(const THttpRequest& req, THttpResponse& res);
  void HandleChannelInfoXml(const THttpRequest& req, THttpResponse& res);
  // The edit form of "channel_id": {channel_id}, {channel_name},
  // {channel_maxfps} and {channel_state} ("1"/"0") in admin/editchannel.html.
  void HandleEditChannelPage(const THttpRequest& req, THttpResponse& res);
  // Name (untrimmed, not empty), maximum fps (1..100) and state (on when the
  // number's lowest eight bits are not all zero) of an existing channel; the
  // channel table takes them with the next restart.
  void HandleEditChannel(const THttpRequest& req, THttpResponse& res);
  // "state" 0 or 1 for "channel_id" 1..1024 (a range test, not a lookup).
  void HandleSetChannelState(const THttpRequest& req, THttpResponse& res);
  // Port (1..65535) and the two video prefixes (not blank; kept exactly as
  // sent). The prefixes apply at once, before the database write, and stay
  // even when that write fails; the port applies with the next restart.
  void HandleSaveSettings(const THttpRequest& req, THttpResponse& res);

  // Metrics (metrics_endpoint.cpp): administrators only (the access rule
  // treats "/metrics" like "/admin/"). The counters in the Prometheus text
  // format (text/plain; version=0.0.4): the server's, then every channel that
  // has a viewer, sent a part, received a frame or has a camera running, then
  // every camera. It reads atomics and takes no channel lock, so it answers
  // at once also while an idle scan or a restart holds the owner thread; a
  // scrape while the server is stopped (a restart) finds no listener.
  void HandleMetrics(const THttpRequest& req, THttpResponse& res);

  // The camera forms' check (admin_camera_check.cpp), an administrator's
  // action under the cross-site rule that writes nothing: one connection to
  // "cam_host":"cam_port" asking for "cam_path" (empty: the path of model
  // "cam_model") with "cam_user" and "cam_password" (the marker: the stored
  // password of "cam_id"), under the camera side's caps (camera_check.h).
  // Answers <camcheck reason=".." http_status=".." auth_scheme=".." ms="..">
  // with <image> (the first JPEG in Base64) when one came; reason "address"
  // for a missing host or a port outside 1..65535.
  void HandleCheckCam(const THttpRequest& req, THttpResponse& res);

  // Pages' documents (viewer_documents.cpp).
  // /viewinfo.xml, any user: the asker's level, whether they administer,
  // whether saved changes wait for "apply changes" (administrators only), and
  // the channels worth naming first (GetNotableChannelElements).
  void HandleViewInfo(const THttpRequest& req, THttpResponse& res);
  // /admin/camstates.xml: each running camera's state and reason and its
  // channel's frame figures (camera_states.h).
  void HandleCamStatesXml(const THttpRequest& req, THttpResponse& res);

  // Whether an administration action changed something since the last
  // restart request (a done ".cgi" action under /admin/ answers a redirect).
  bool ChangesPending() const { return changes_pending_.load(std::memory_order_relaxed); }

  // Owner thread, on the 60 s tick: OnChannelStart for every channel used in
  // the last 30 s, OnChannelStop for the others, each under its channel's lock.
  void IdleScan();

 private:
  // Runs `event` on the owner thread unless the server is gone by then.
  bool SendToOwner(std::function<void()> event);

  OwnerLoop& loop_;
  // Expires with the server: work queued for the owner thread checks it first.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<TUserManager> users_;
  mutable std::recursive_mutex mu_;  // guards require_auth_, mjpeg_path_, jpeg_path_
  bool require_auth_ = true;
  std::string mjpeg_path_;
  std::string jpeg_path_;
  std::string root_folder_;
  mutable TLoginGuard login_guard_;
  std::string start_error_;  // owner thread
  THttpComponent component_;
  TChannelTable channels_;
  mutable TCounter failed_logins_;  // counted by the access rule
  // Per channel: its cameras were started and not stopped since (see ChannelInUse).
  std::array<std::atomic<bool>, kChannelCount + 1> cameras_started_{};
  std::unique_ptr<TStreamWorkers> workers_;  // uses the channels: goes before them
  std::atomic<bool> changes_pending_{false};
};

}  // namespace lumotra
