#include "http/http_server.h"

#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_check.h"
#include "data/user_manager.h"
#include "http/handler_groups.h"
#include "http/request_checks.h"
#include "http/server_identity.h"
#include "http/stream_workers.h"
#include "http/trace_line.h"
#include "http/url_table.h"
#include "sysinfo/home_folder.h"
#include "text/cp1251.h"
#include "text/strings.h"

namespace lumotra {

namespace {
const std::string kLogPrefix = "[HTTP Server] ";

// The 401 answer's body: the usual first line, then why and the way back.
std::string UnauthorizedPage() {
  return "<HTML><HEAD><META charset=\"windows-1251\"><META name=\"viewport\" "
         "content=\"width=device-width, initial-scale=1\"><TITLE>" +
         Ru(Text::UnauthorizedTitle) + "</TITLE></HEAD><BODY><B>401 Unauthorized</B><P>" +
         Ru(Text::UnauthorizedText) + "</P><P><A href=\"javascript:history.back()\">" +
         Ru(Text::UnauthorizedBack) + "</A> &nbsp; <A href=\"/\">" + Ru(Text::UnauthorizedHome) +
         "</A></P></BODY></HTML>";
}
}  // namespace

THTTPServer::THTTPServer(OwnerLoop& loop)
    : loop_(loop), pages_(HomeFolder() + "www/"), channel_use_(loop, channels_) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  users_ = std::make_unique<TUserManager>();
  try {
    users_->LoadUsers();
  } catch (...) {
    // The users read so far stay; the rest come with the next restart request.
    Logger().Error(kLogPrefix + CurrentErrorText());
  }
  component_.SetHandler([this](THttpRequest& req, THttpResponse& res) { CommandGet(req, res); });
  component_.SetServerSoftware(std::string(kServerSoftware));
  component_.SetWaitHook(
      [this](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Connection threads may wait in a hand-off to the owner thread: keep
        // serving those (and only those) until they are through.
        if (loop_.IsOwnerThread())
          loop_.WaitServingSends(done, deadline);
        else
          while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
      });
  channels_.LoadChannels();
  workers_ = std::make_unique<TStreamWorkers>(
      0, [](const std::string& message) { Logger().Error(kLogPrefix + message); });
  channels_.SetFrameListener(workers_.get());
  groups_ = std::make_unique<THandlerGroups>(
      TVideoHandlers(channels_, channel_use_, *workers_),
      TControlHandlers({channels_, channel_use_, *users_, pages_, pending_}), TCameraAdmin(pages_),
      TUserAdmin(pages_), TChannelAdmin(pages_, video_paths_, FixedRoutePrefixes()),
      TMetricsHandler({channels_, channel_use_, component_, failed_logins_}),
      TViewerDocuments({channels_, channel_use_, *users_, login_guard_, pending_}),
      TStaticFiles(pages_, video_paths_, component_));
}

THTTPServer::~THTTPServer() {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  channel_use_.Close();  // no event is raised while the connections close
  component_.Stop();
  channels_.SetFrameListener(nullptr);
  workers_.reset();
}

void THTTPServer::SetActive(bool active) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  // A restart reloads the cameras, stopped: they must be asked for again.
  channel_use_.Reset();
  start_error_.clear();
  try {
    if (active) {
      component_.Start();
      Logger().Info(kLogPrefix + "Started");
    } else {
      component_.Stop();
      Logger().Info(kLogPrefix + "Stopped");
    }
  } catch (...) {
    start_error_ = CurrentErrorText();
    Logger().Error(kLogPrefix + start_error_);
    component_.Stop();
  }
}

void THTTPServer::SetPort(int port) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  component_.SetPort(port);
}

bool THTTPServer::CheckAccess(const THttpRequest& req) const {
  int32_t level = -1;
  // A request without credentials (a browser's first) is no failed login.
  if (!req.auth_user.empty() || !req.auth_password.empty()) {
    const SteadyTime now = SteadyNow();  // the one time source: a test moves it
    const bool locked = login_guard_.Locked(req.client_ip, now);
    if (locked) {
      level = users_->CheckVouched(req.auth_user, req.auth_password, [&](const std::string& key) {
        return login_guard_.VerifiedFrom(req.client_ip, key);
      });
    } else {
      std::string key;
      level = users_->CheckUser(req.auth_user, req.auth_password, &key);
      if (level >= 0) login_guard_.Verified(req.client_ip, key, now);
    }
    if (level < 0) failed_logins_.Add();
    if (level == -1 && !locked && login_guard_.Failed(req.client_ip, now)) {
      const TLoginLimits limits = login_guard_.Limits();
      Logger().Warn(kLogPrefix + std::to_string(limits.max_failures) + " failed logins from " +
                    req.client_ip + " within " + std::to_string(limits.window.count()) +
                    " s: its new credentials are refused unchecked until that time has passed");
    }
  }
  if (IsAdminDocument(Cp1251LowerCase(req.document))) return level > 999;
  return level >= 0;
}

void THTTPServer::CommandGet(THttpRequest& req, THttpResponse& res) {
  Logger().Trace(TraceLine(req.client_ip, req.request_line));
  try {
    if (!CheckAccess(req)) {
      res.RequireAuthentication(kRealm);
      // Shown when the person cancels the login dialog: say why in their language.
      res.SetBody(UnauthorizedPage());
      TimerSleep(500);
      return;
    }
    const std::string lower = Cp1251LowerCase(req.document);
    groups_->Run(RouteFor(lower, video_paths_.JPEG(), video_paths_.MJPEG()), req, res);
    // Every administration action that succeeded redirects; the restart
    // action answers 200 and clears the mark itself.
    if (res.status == 302 && IsAdminDocument(lower) && lower.ends_with(".cgi")) pending_.Mark();
  } catch (...) {
    Logger().Error(kLogPrefix + CurrentErrorText());
    TimerSleep(500);
  }
}

}  // namespace lumotra
