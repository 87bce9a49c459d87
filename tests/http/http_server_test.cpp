// The server core over loopback: access rule, URL table edge cases, files and
// templates, traversal attempts, the log and restart endpoints, the idle scan.
#include "http/http_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "data/record_ops.h"
#include "data/records.h"
#include "data/session.h"
#include "data/user_manager.h"
#include "text/strings.h"
#include "http/server_fixture.h"
#include "support/wait.h"
#include "text/strings.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

class HttpServerTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    server_->Users().AddUser("viewer", "vpw", 999);
    server_->Users().AddUser("boss", "bpw", 1000);
    server_->Users().AddUser("banned", "xpw", -1);
    server_->Users().AddUser("nopass", "", 5);
  }
};

TEST_F(HttpServerTest, AccessRule) {
  WriteFile("www/admin/Cams.html", "cams page");
  struct Row {
    std::string target, user, password;
    int status;
  } rows[] = {
      {"/index.html", "", "", 401},
      {"/index.html", "viewer", "wrong", 401},
      {"/index.html", "Viewer", "vpw", 401},  // names compared exactly
      {"/index.html", "banned", "xpw", 401},  // a negative level is refused everywhere
      {"/index.html", "viewer", "vpw", 200},
      {"/index.html", "nopass", "", 200},
      {"/admin/", "viewer", "vpw", 401},
      {"/admin/", "boss", "bpw", 200},
      {"/admin/", "root", kRootPassword, 200},
      {"/ADMIN/Cams.html", "viewer", "vpw", 401},  // the rule lower-cases the document
      {"/ADMIN/Cams.html", "boss", "bpw", 404},    // ... the file name is taken as sent
      {"/admin/Cams.html", "boss", "bpw", 200},
      {"/admin", "viewer", "vpw", 302},  // no final slash: the ordinary user rule, then a redirect
      {"/log.cgi", "viewer", "vpw", 200},
      {"/admin/restart.cgi", "viewer", "vpw", 401},
  };
  VirtualClock clock;
  for (const auto& r : rows) {
    TimedAnswer a = GetOnClock(clock, r.target, r.user, r.password);
    const HttpResponse& res = a.response;
    EXPECT_EQ(res.status, r.status) << r.target << " " << r.user;
    // A refusal comes after a 500 ms pause, and only a refusal.
    EXPECT_EQ(a.pauses, r.status == 401 ? std::vector<nanoseconds>{milliseconds(500)} : std::vector<nanoseconds>{})
        << r.target << " " << r.user;
    if (r.status == 401) {
      EXPECT_EQ(res.Header("WWW-Authenticate"), "Basic realm=\"Stream Server\"");
      // The usual first line, then in Russian why, and the ways back.
      EXPECT_NE(res.body.find("<BODY><B>401 Unauthorized</B><P>" + Ru(Text::UnauthorizedText)),
                std::string::npos)
          << r.target;
      EXPECT_NE(res.body.find("<A href=\"/\">" + Ru(Text::UnauthorizedHome) + "</A>"), std::string::npos);
    }
  }
  EXPECT_EQ(ParseResponse(Get("/admin", "viewer", "vpw")).Header("Location"), "/admin/");
}

TEST_F(HttpServerTest, FilesTemplatesAndLineEnds) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  binary += "\n\r\n";
  WriteFile("www/pic.jpg", binary);
  WriteFile("www/page.html", "line1\nline2\r\n\nlast");
  WriteFile("www/sub/index.html", "sub {CHANNEL}");

  auto jpg = ParseResponse(Get("/pic.jpg"));
  EXPECT_EQ(jpg.status, 200);
  EXPECT_EQ(jpg.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(jpg.body, binary);

  auto page = ParseResponse(Get("/page.html"));
  EXPECT_EQ(page.Header("Content-Type"), "text/html");
  EXPECT_EQ(page.body, "line1\r\nline2\r\n\r\nlast\r\n");
  EXPECT_EQ(page.Header("Content-Length"), std::to_string(page.body.size()));

  EXPECT_EQ(ParseResponse(Get("/?channel=5&fps=12")).body,
            "<p>5 12 " + std::to_string(server_->Port()) + "</p>\r\n");
  EXPECT_EQ(ParseResponse(Get("/sub/?channel=%3C")).body, "sub &lt;\r\n");
  auto redirect = ParseResponse(Get("/sub"));
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.Header("Location"), "/sub/");

  auto missing = ParseResponse(Get("/nothing.html"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "<HTML><BODY><B>404 Not found</B></BODY></HTML>");
}

TEST_F(HttpServerTest, NothingOutsideTheWebRootIsServed) {
  WriteFile("secret.txt", "top secret");
  WriteFile("www/sub/a.txt", "a");
  std::filesystem::create_symlink(home_ + "secret.txt", home_ + "www/link.txt");
  for (std::string target : {"/../secret.txt", "/sub/../../secret.txt", "/%2e%2e/secret.txt",
                             "/sub/%2E%2E/%2E%2E/secret.txt", "/sub%2F..%2F..%2Fsecret.txt",
                             "/..%5csecret.txt", "/sub/a.txt%00.html", "/%00", "/link.txt",
                             "/sub/..", "/sub/../sub/a.txt"}) {
    auto res = ParseResponse(Get(target));
    EXPECT_EQ(res.status, 404) << target;
    EXPECT_EQ(res.body.find("secret"), std::string::npos) << target;
  }
  EXPECT_EQ(ParseResponse(Get("/sub/a.txt")).body, "a");
}

TEST_F(HttpServerTest, VideoPrefixesRouteAsStoredAndInTableOrder) {
  Deliver(1, "frame-bytes");
  server_->SetJPEGPath("/image.jpg");
  server_->SetMJPEGPath("/image.jpg.mjpg");
  auto snap = ParseResponse(Get("/image.jpg.mjpg?channel=1"));  // the JPEG row comes first
  EXPECT_EQ(snap.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(snap.body, "frame-bytes");
  server_->SetMJPEGPath("/MJPEG");
  EXPECT_EQ(ParseResponse(Get("/MJPEG?channel=1")).status, 404);  // falls through to the files
}

TEST_F(HttpServerTest, ErrorsEndTheRequestWithALineAndAPause) {
  VirtualClock clock;
  TimedAnswer a = GetOnClock(clock, "/jpeg?channel=abc");
  const HttpResponse& res = a.response;
  EXPECT_EQ(a.pauses, std::vector<nanoseconds>{milliseconds(500)});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "");
  EXPECT_TRUE(log_->Contains("[HTTP Server] 'abc' is not a valid integer value"));
}

TEST_F(HttpServerTest, TraceLineLeavesOutPasswordsAndCredentials) {
  Get("/log.cgi?user_name=a&user_password=hunter2&CAM_PASSWORD=cam-secret");
  EXPECT_TRUE(log_->Contains("[127.0.0.1] GET /log.cgi?user_name=a&user_password=&CAM_PASSWORD= HTTP/1.1"));
  Get("http://root:hunter2@cam:8080/log.cgi");
  EXPECT_TRUE(log_->Contains("[127.0.0.1] GET http://cam:8080/log.cgi HTTP/1.1"));
  // The request's credentials travel Base64-encoded: neither form may appear.
  const std::string encoded = BasicAuthorization("root", kRootPassword).substr(6);
  for (const auto& line : log_->Lines()) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
    EXPECT_EQ(line.find("cam-secret"), std::string::npos);
    EXPECT_EQ(line.find(kRootPassword), std::string::npos);
    EXPECT_EQ(line.find(encoded), std::string::npos) << line;
  }
}

TEST_F(HttpServerTest, LogEndpointAnswersEmpty) {
  auto res = ParseResponse(Get("/log.cgi"));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/html");
  EXPECT_EQ(res.Header("Server"), "IP Lumotra");
  EXPECT_EQ(res.body, "");
}

TEST_F(HttpServerTest, RestartReloadsUsersAndChannelsAndTellsTheOwner) {
  TUserInfo user;
  user.UserName = "newcomer";
  user.UserPassword = "npw";
  user.UserLevel = 10;
  ASSERT_TRUE(AddUserInfo(user));
  TChannelInfo ch;
  ASSERT_TRUE(GetChannelInfo(9, ch));
  ch.ChannelMaxFPS = 12;
  ch.ChannelState = false;
  ASSERT_TRUE(UpdateChannelInfo(9, ch));

  EXPECT_EQ(ParseResponse(Get("/log.cgi", "newcomer", "npw")).status, 401);  // not before the restart
  auto res = ParseResponse(Get("/admin/restart.cgi"));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "");
  EXPECT_TRUE(ServeUntil([&] { return restarts_ > 0; }));
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(ParseResponse(Get("/log.cgi", "newcomer", "npw")).status, 200);
  EXPECT_EQ(server_->Channel(9)->MaxFPS(), 12);
  EXPECT_FALSE(server_->Channel(9)->Active());
  EXPECT_EQ(ParseResponse(Get("/log.cgi", "viewer", "vpw")).status, 401);  // added in memory only
}

// An apply that cannot read the store completely changes nothing: an
// unreadable user row refuses it (503, the error page, one Error line)
// before any user, channel or camera is replaced.
TEST_F(HttpServerTest, RestartWithAnUnreadableUserRowChangesNothing) {
  {
    soci::session sql;
    OpenSession(sql);
    // A table edited by another tool: its levels are text, one of them no number.
    sql << "CREATE TABLE OldUsers AS SELECT UserID, UserName, UserPassword, UserLevel FROM Users";
    sql << "DROP TABLE Users";
    sql << "CREATE TABLE Users (UserID INTEGER PRIMARY KEY, UserName TEXT, UserPassword TEXT, "
           "UserLevel TEXT)";
    sql << "INSERT INTO Users SELECT * FROM OldUsers";
    sql << "INSERT INTO Users (UserName, UserPassword, UserLevel) VALUES ('broken', 'x', 'not a "
           "number')";
  }
  TChannelInfo ch;
  ASSERT_TRUE(GetChannelInfo(9, ch));
  ch.ChannelMaxFPS = 12;
  ASSERT_TRUE(UpdateChannelInfo(9, ch));
  const int users = server_->Users().UserCount();
  HttpResponse res = ParseResponse(Get("/admin/restart.cgi"));
  EXPECT_EQ(res.status, 503);
  EXPECT_NE(res.body.find(Ru(Text::RestartStoreUnreadable)), std::string::npos) << res.body;
  int errors = 0;
  for (const auto& line : log_->Lines())
    errors += line.starts_with("[HTTP Server] ") && !line.ends_with("Started") && !line.ends_with("Stopped");
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(log_->Contains("[HTTP Server] Restart refused: the Users table could not be read"));
  EXPECT_EQ(server_->Channel(9)->MaxFPS(), 30) << "the channels were reloaded after the failure";
  EXPECT_EQ(server_->Users().UserCount(), users);
  EXPECT_EQ(ParseResponse(Get("/log.cgi", "viewer", "vpw")).status, 200)
      << "users added in memory stay";
  ServeUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(restarts_, 0) << "the owner was told to restart";
}

// After K failed checks from one address its new credentials cost no slow
// check (counted) until the window ends, while another address logs in. On
// the virtual clock: each refusal's 500 ms pause moves it, and the window's
// end is reached by moving it, not by waiting.
TEST_F(HttpServerTest, GuessingAddressGetsNoSlowChecksWhileAnotherLogsIn) {
  server_->SetLoginLimits({3, std::chrono::seconds(5), 4096});
  VirtualClock clock;
  auto status = [&](const char* user, const char* password, const std::string& from = {}) {
    return GetOnClock(clock, "/log.cgi", user, password, from).response.status;
  };
  TUserManager& users = server_->Users();
  EXPECT_EQ(status("viewer", "vpw"), 200);  // verified before the guessing
  uint64_t checks = users.SlowChecks();
  const nanoseconds window_start = clock.Elapsed();
  for (const char* guess : {"g1", "g2", "g3"}) EXPECT_EQ(status("root", guess), 401);
  EXPECT_EQ(users.SlowChecks(), checks + 3);
  checks = users.SlowChecks();
  EXPECT_EQ(status("root", "g4"), 401);
  EXPECT_EQ(status("nobody", "g5"), 401);
  EXPECT_EQ(status("boss", "bpw"), 401) << "new credentials, correct or not, are refused unchecked";
  EXPECT_EQ(status("viewer", "vpw"), 200);
  EXPECT_EQ(users.SlowChecks(), checks) << "a locked address cost a slow check";
  EXPECT_EQ(status("boss", "bpw", "127.0.0.2"), 200);
  EXPECT_EQ(users.SlowChecks(), checks + 1);
  int warnings = 0;
  for (const auto& line : log_->Lines()) warnings += line.find("failed logins from 127.0.0.1") != std::string::npos;
  EXPECT_EQ(warnings, 1);

  // Correct credentials not verified before (boss's now are): refused up to
  // the window's last moment (the refusal's 500 ms pause carries the clock
  // past it) ...
  ASSERT_LT(clock.Elapsed() - window_start, seconds(5));
  ASSERT_TRUE(clock.Advance(window_start + seconds(5) - milliseconds(1) - clock.Elapsed(), 0));
  EXPECT_EQ(status("nopass", ""), 401) << "the window is not over yet";
  EXPECT_EQ(users.SlowChecks(), checks + 1);
  // ... and checked after it.
  EXPECT_EQ(status("nopass", ""), 200) << "the window has passed";
  EXPECT_EQ(users.SlowChecks(), checks + 2);
}

TEST_F(HttpServerTest, RestartDrivenFromAnotherSiteIsRefused) {
  int port = Port();
  auto send = [&](const std::string& extra) {
    std::string req = "GET /admin/restart.cgi HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nAuthorization: " + BasicAuthorization("root", kRootPassword) + "\r\n" +
                      extra + "\r\n";
    return ParseResponse(OffThread([&] { return Exchange(port, req); })).status;
  };
  EXPECT_EQ(send("Origin: http://evil.example\r\n"), 403);
  EXPECT_EQ(send("Referer: http://evil.example/page.html\r\n"), 403);
  EXPECT_EQ(send("Sec-Fetch-Site: cross-site\r\n"), 403);
  // A restart is queued before the answer goes out: none is, and none ran.
  EXPECT_EQ(loop_.QueuedWork(), 0u);
  EXPECT_EQ(restarts_, 0);
  // A browser's GET, even from our own pages, is not proof enough.
  EXPECT_EQ(send("Referer: http://127.0.0.1:" + std::to_string(port) + "/admin/\r\n"), 403);
  EXPECT_EQ(restarts_, 0);
  EXPECT_EQ(send(""), 200);  // a script's
  EXPECT_TRUE(ServeUntil([&] { return restarts_ > 0; }));
  EXPECT_EQ(restarts_, 1);
}

TEST_F(HttpServerTest, SendErrorFillsTheErrorPage) {
  struct Sink : THttpConnection {
    void Send(std::initializer_list<std::string_view>) override {}
    bool Connected() override { return true; }
    bool Stopping() override { return false; }
  } sink;
  THttpResponse res(sink, false, "IP Lumotra");
  server_->Pages().SendError(res, "Head <1>", "Text");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Body(), "<h1>Head <1></h1>\r\n<p>Text</p>\r\n");
  EXPECT_EQ(res.content_length, static_cast<int64_t>(res.Body().size()));
  std::filesystem::remove(home_ + "www/admin/error.html");
  THttpResponse empty(sink, false, "IP Lumotra");
  server_->Pages().SendError(empty, "h", "t");
  EXPECT_EQ(empty.Body(), "");
  EXPECT_EQ(empty.content_length, 0);
}

TEST_F(HttpServerTest, DeliverFrameOnlyToChannelsInRange) {
  for (int n : {0, 1025, -1}) EXPECT_FALSE(server_->Channels().DeliverFrame(n, "x", 1)) << n;
  EXPECT_TRUE(server_->Channels().DeliverFrame(1024, "x", 1));
  EXPECT_EQ(server_->Channel(1024)->FrameSize(), 1);
}

TEST_F(HttpServerTest, IdleScanStartsUsedChannelsAndStopsOthersUnderTheirLock) {
  server_->Channel(5)->SetLastAccess(server_->Channel(5)->Now());
  std::future<int> blocked;
  bool was_blocked = false;
  events_.OnChannelStop = [&](int n) {
    stopped_.push_back(n);
    if (n != 7) return;
    std::atomic<pid_t> reader{0};
    blocked = std::async(std::launch::async, [this, &reader] {
      reader = ThreadId();
      return server_->Channel(7)->MaxFPS();
    });
    ASSERT_TRUE(Eventually([&] { return reader != 0; }));
    // The reader either sleeps on the channel's lock or, were the lock not
    // held, has its answer already.
    was_blocked = WaitUntilAsleep(reader, [&] {
      return blocked.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    server_->Channels().DeliverFrame(7, "still stored", 12);  // the owner thread re-enters the lock
  };
  server_->ChannelUse().IdleScan();
  EXPECT_EQ(started_, std::vector<int>{5});
  EXPECT_EQ(stopped_.size(), 1023u);
  EXPECT_TRUE(was_blocked);
  EXPECT_EQ(blocked.get(), 30);
  EXPECT_EQ(server_->Channel(7)->FrameSize(), 12);
}

// The owner loop's 60 s tick runs the idle scan: on the virtual clock, not
// before a minute has passed, then once every minute.
TEST_F(HttpServerTest, IdleScanRunsOnTheSixtySecondTick) {
  server_->SetActive(false);
  server_.reset();
  VirtualClock clock;
  THTTPServer server(loop_);  // its tick counts from now on the virtual clock
  int scans = 0;
  TEventHooks hooks;
  hooks.OnChannelStop = [&](int n) { scans += n == 1; };  // channel 1 is unused: stopped by every scan
  server.SetEvents(&hooks);
  auto serve_a_round = [&] { Serve(milliseconds(1)); };
  ASSERT_TRUE(clock.Advance(milliseconds(59999), 0));
  serve_a_round();
  EXPECT_EQ(scans, 0);
  ASSERT_TRUE(clock.Advance(milliseconds(1), 0));
  serve_a_round();
  EXPECT_EQ(scans, 1);
  ASSERT_TRUE(clock.Advance(std::chrono::seconds(60), 0));
  serve_a_round();
  EXPECT_EQ(scans, 2);
}

TEST_F(HttpServerTest, PortInUseLeavesServerInactiveWithAnErrorLine) {
  EXPECT_TRUE(log_->Contains("[HTTP Server] Started"));
  THTTPServer other(loop_);
  other.SetPort(Port());
  other.SetActive(true);
  EXPECT_FALSE(other.Active());
  EXPECT_TRUE(log_->Contains("[HTTP Server] Could not bind port"));
  server_->SetActive(false);
  EXPECT_TRUE(log_->Contains("[HTTP Server] Stopped"));
}

}  // namespace
}  // namespace lumotra
