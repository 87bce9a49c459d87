#include "http/http_server.h"

#include <exception>
#include <thread>

#include "base/thread_check.h"
#include "base/clock.h"
#include "base/log.h"
#include "data/user_manager.h"
#include "http/request_checks.h"
#include "http/stream_workers.h"
#include "http/trace_line.h"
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

std::string ErrorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "Unknown error";
  }
}
}  // namespace

THTTPServer::THTTPServer(OwnerLoop& loop) : loop_(loop) {
  loop_.SetTimer(kIdleTimerId, std::chrono::milliseconds(60000), [this] { IdleScan(); });
  users_ = std::make_unique<TUserManager>();
  try {
    users_->LoadUsers();
  } catch (...) {
    // The users read so far stay; the rest come with the next restart request.
    Logger().Error(kLogPrefix + ErrorText(std::current_exception()));
  }
  root_folder_ = HomeFolder() + "www/";
  component_.SetHandler([this](THttpRequest& req, THttpResponse& res) { CommandGet(req, res); });
  component_.SetServerSoftware(std::string(kServerSoftware));
  component_.SetWaitHook([this](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Connection threads may wait in a hand-off to the owner thread: keep
    // serving those (and only those) until they are through.
    if (loop_.IsOwnerThread())
      loop_.WaitServingSends(done, deadline);
    else
      while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  LoadChannels();
  workers_ = std::make_unique<TStreamWorkers>(
      0, [](const std::string& message) { Logger().Error(kLogPrefix + message); });
  channels_.SetFrameListener(workers_.get());
}

THTTPServer::~THTTPServer() {
  loop_.KillTimer(kIdleTimerId);
  alive_.reset();  // no event is raised while the connections close
  component_.Stop();
  channels_.SetFrameListener(nullptr);
  workers_.reset();
}

void THTTPServer::SetActive(bool active) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  // A restart reloads the cameras, stopped: they must be asked for again.
  for (auto& started : cameras_started_) started.store(false);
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
    start_error_ = ErrorText(std::current_exception());
    Logger().Error(kLogPrefix + start_error_);
    component_.Stop();
  }
}

std::string THTTPServer::MJPEGPath() const {
  std::lock_guard lock(mu_);
  return mjpeg_path_;
}

void THTTPServer::SetMJPEGPath(std::string path) {
  std::lock_guard lock(mu_);
  mjpeg_path_ = std::move(path);
}

std::string THTTPServer::JPEGPath() const {
  std::lock_guard lock(mu_);
  return jpeg_path_;
}

void THTTPServer::SetJPEGPath(std::string path) {
  std::lock_guard lock(mu_);
  jpeg_path_ = std::move(path);
}

bool THTTPServer::SendToOwner(std::function<void()> event) {
  std::weak_ptr<int> alive = alive_;
  return loop_.Send([alive, event = std::move(event)] {
    if (alive.lock()) event();
  });
}

void THTTPServer::ChannelUseMessage(int channel, bool use) {
  SendToOwner([this, channel, use] {
    if (use) {
      if (OnChannelStart) OnChannelStart(channel);
      if (channel >= 1 && channel <= kChannelCount) cameras_started_[channel].store(true);
    } else {
      if (channel >= 1 && channel <= kChannelCount) cameras_started_[channel].store(false);
      if (OnChannelStop) OnChannelStop(channel);
    }
  });
}

void THTTPServer::ChannelInUse(int channel) {
  if (channel >= 1 && channel <= kChannelCount && cameras_started_[channel].load()) return;
  ChannelUseMessage(channel, true);
}

void THTTPServer::PTZCommandMessage(const TPTZRequest& r) {
  SendToOwner([this, r] {
    if (OnPTZCommand) OnPTZCommand(r.Channel, r.Command, r.Arg1, r.Arg2);
  });
}

void THTTPServer::RestartMessage(std::shared_ptr<const TStoreSnapshot> snapshot) {
  std::weak_ptr<int> alive = alive_;
  // Queued: it runs from the owner loop itself, never inside one of the owner
  // thread's waits, so it cannot nest in a stop or in another restart.
  loop_.Post([this, alive, snapshot = std::move(snapshot)] {
    if (alive.lock() && OnRestart) OnRestart(snapshot);
  });
}

void THTTPServer::IdleScan() {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  for (int n = 1; n <= kChannelCount; ++n) {
    TChannel& c = *channels_.Channel(n);
    // The lock is held while the cameras start or stop: requests for this
    // channel wait until that is done, frames from its cameras still go in.
    ChannelLock lock(c);
    try {
      if (WholeSecondsBetween(c.Now(), c.LastAccess()) < 30) {
        if (OnChannelStart) OnChannelStart(n);
        cameras_started_[n].store(true);
      } else {
        // Cleared before the lock goes: a request that finds the channel
        // after the stop hands the start over again.
        cameras_started_[n].store(false);
        if (OnChannelStop) OnChannelStop(n);
      }
    } catch (...) {
      // One channel's failure must not keep the others from their turn.
      Logger().Error(kLogPrefix + ErrorText(std::current_exception()));
    }
  }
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
      Logger().Warn(kLogPrefix + std::to_string(limits.max_failures) + " failed logins from " + req.client_ip +
                    " within " + std::to_string(limits.window.count()) +
                    " s: its new credentials are refused unchecked until that time has passed");
    }
  }
  if (IsAdminDocument(Cp1251LowerCase(req.document))) return level > 999;
  if (level >= 0) return true;
  std::lock_guard lock(mu_);
  return !require_auth_;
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
    THandler handler;
    const std::string lower = Cp1251LowerCase(req.document);
    {
      std::lock_guard lock(mu_);
      handler = RouteFor(lower, jpeg_path_, mjpeg_path_);
    }
    (this->*handler)(req, res);
    // Every administration action that succeeded redirects; the restart
    // action answers 200 and clears the mark itself.
    if (res.status == 302 && IsAdminDocument(lower) && lower.ends_with(".cgi"))
      changes_pending_.store(true, std::memory_order_relaxed);
  } catch (...) {
    Logger().Error(kLogPrefix + ErrorText(std::current_exception()));
    TimerSleep(500);
  }
}

}  // namespace lumotra
