// The HTTP side of the relay: the dispatcher and the access rule. Every
// request passes the trace line and the access rule, then the URL table
// (url_table.h) names the handler group that serves it (handler_groups.h).
// The server owns the parts the groups share, so they live exactly as long
// as the listener: the 1024 channels and which of them are in use (core/),
// the user directory, the streaming workers, the pages and the video
// prefixes; each group is given only the parts it uses, never the server.
// Threads: construction, destruction, SetActive, SetPort and SetEvents on the
// owner thread; CommandGet and CheckAccess on connection threads; the parts
// from any thread under their own locks.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/counter.h"
#include "base/owner_loop.h"
#include "core/channel_table.h"
#include "core/channel_use.h"
#include "http/http_component.h"
#include "http/http_message.h"
#include "http/login_guard.h"
#include "http/pages.h"
#include "http/pending_changes.h"
#include "http/video_paths.h"

namespace lumotra {

class THandlerGroups;
class TUserManager;
class TStreamWorkers;

class THTTPServer {
 public:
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
  void SetPort(int port);
  // The port actually bound while active (differs from Port only for port 0).
  int ListeningPort() const { return component_.ListeningPort(); }

  std::string MJPEGPath() const { return video_paths_.MJPEG(); }
  void SetMJPEGPath(std::string path) { video_paths_.SetMJPEG(std::move(path)); }
  std::string JPEGPath() const { return video_paths_.JPEG(); }
  void SetJPEGPath(std::string path) { video_paths_.SetJPEG(std::move(path)); }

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

  // Where channel use, PTZ commands and restarts go, and where the cameras'
  // counters come from (null: nowhere). Owner thread; the events object must
  // outlive the server or be cleared first.
  void SetEvents(TRelayEvents* events) { channel_use_.SetEvents(events); }

  // --- The parts.
  // The channels the endpoints serve and the cameras feed.
  TChannelTable& Channels() { return channels_; }
  TChannel* Channel(int n) { return channels_.Channel(n); }
  // Which channels' cameras run, and the idle scan.
  TChannelUse& ChannelUse() { return channel_use_; }
  TUserManager& Users() { return *users_; }
  // The streaming workers, which serve every stream after its first part.
  TStreamWorkers& StreamWorkers() { return *workers_; }
  const TPages& Pages() const { return pages_; }
  // HTTP connections open now (the streams the workers serve included).
  int ConnectionCount() const { return component_.ConnectionCount(); }
  // Connections refused by a connection limit; any thread.
  void CountRefusedConnection() { component_.CountRefusedConnection(); }

  // The dispatcher: trace line, access rule, URL table, error catch-all.
  void CommandGet(THttpRequest& req, THttpResponse& res);
  // The access rule. A client address that keeps failing password checks
  // gets nothing checked until its window ends: only credentials verified
  // from that address before still pass (TLoginGuard).
  bool CheckAccess(const THttpRequest& req) const;

 private:
  OwnerLoop& loop_;
  std::unique_ptr<TUserManager> users_;
  TPages pages_;
  TVideoPaths video_paths_;
  mutable TLoginGuard login_guard_;
  mutable TCounter failed_logins_;  // counted by the access rule
  TPendingChanges pending_;
  std::string start_error_;  // owner thread
  THttpComponent component_;
  TChannelTable channels_;
  TChannelUse channel_use_;
  std::unique_ptr<TStreamWorkers> workers_;  // uses the channels: goes before them
  std::unique_ptr<THandlerGroups> groups_;
};

}  // namespace lumotra
