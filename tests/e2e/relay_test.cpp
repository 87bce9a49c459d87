// The relay end to end: the real server executable, a real database in a
// temporary home folder, demo cameras on loopback and real HTTP clients.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "data/record_ops.h"
#include "data/records.h"
#include "e2e/e2e_support.h"
#include "support/wait.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;
using namespace lumotra::testing;

// The frame number a demo camera stamps into each JPEG's comment.
long FrameNumber(const std::string& jpeg) {
  static const std::regex re("lumotra-democam [^\\xFF]*frame=([0-9]+)");
  std::smatch m;
  return std::regex_search(jpeg, m, re) ? std::stol(m[1]) : -1;
}

// Picture width from the JPEG's baseline start-of-frame segment.
int JpegWidth(const std::string& jpeg) {
  size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos || sof + 9 > jpeg.size()) return -1;
  return static_cast<unsigned char>(jpeg[sof + 7]) << 8 | static_cast<unsigned char>(jpeg[sof + 8]);
}

class RelayTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(relay_.StopServer(), 0) << relay_.ServerOutput(); }
  RelayHome relay_;
};

TEST_F(RelayTest, ViewerReceivesTheCameraFramesUnchanged) {
  relay_.StartServer();
  // Straight from the camera, for comparison.
  HttpClient direct(relay_.CamPort());
  ASSERT_TRUE(direct.Open("/video.mjpg", "demo", kCamPassword));

  std::vector<std::string> relayed = relay_.StreamParts("/mjpeg?channel=1&fps=25", 10);
  ASSERT_GE(relayed.size(), 10u);
  ASSERT_TRUE(direct.ReadMore());
  std::map<long, std::string> from_camera;
  for (int i = 0; i < 200 && from_camera.size() < 400; ++i) {
    for (auto& part : SplitMjpegParts(direct.Data())) from_camera[FrameNumber(part)] = part;
    if (from_camera.count(FrameNumber(relayed.back()))) break;
    direct.ReadMore(2s);  // a hang guard: the camera sends 25 frames a second
  }
  int compared = 0;
  for (const auto& part : relayed) {
    long n = FrameNumber(part);
    ASSERT_GE(n, 0) << "not a demo camera frame";
    auto it = from_camera.find(n);
    if (it == from_camera.end()) continue;
    EXPECT_EQ(part, it->second) << "frame " << n;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST_F(RelayTest, SnapshotReturnsTheLatestFrame) {
  relay_.StartServer();
  HttpResponse first = relay_.Snapshot(1);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.Header("Content-Type"), "image/jpeg");
  long n1 = FrameNumber(first.body);
  ASSERT_GE(n1, 0);
  long n2 = n1;
  EXPECT_TRUE(Eventually([&] { return (n2 = FrameNumber(relay_.Snapshot(1).body)) > n1; }))
      << "a later snapshot must show a later frame";
}

TEST_F(RelayTest, TwoCamerasOnOneChannelBothFeedIt) {
  relay_.AddCamera(relay_.StartCamera(320), 1);
  relay_.StartServer();
  // Both cameras start with the channel; on a busy machine one may need a
  // moment longer to deliver, so watch a few streams of 2 s each.
  std::set<int> widths;
  for (int round = 0; round < 5 && widths.size() < 2; ++round)
    for (const auto& part : relay_.StreamParts("/mjpeg?channel=1&fps=30", 60)) widths.insert(JpegWidth(part));
  EXPECT_EQ(widths, (std::set<int>{320, 640}));
}

TEST_F(RelayTest, PtzRequestsReachTheCameraAsPathsInOrder) {
  relay_.StartServer();
  const char* requests[] = {
      "/ptz.cgi?channel=1&move=left",          "/ptz.cgi?channel=1&move=leftstop",
      "/ptz.cgi?channel=1&move=center&x=120&y=-40", "/ptz.cgi?channel=1&preset=5",
      "/ptz.cgi?channel=1&zoom=tele",          "/ptz.cgi?channel=1&move=Left",  // no command
      "/ptz.cgi?channel=1&move=left&zoom=tele",  // move wins
  };
  for (const char* r : requests) EXPECT_EQ(HttpGet(relay_.Port(), r, "root", kRootPassword).status, 200) << r;
  std::string log;
  EXPECT_TRUE(Eventually([&] {
    log = relay_.PtzLog(relay_.CamPort());
    return std::count(log.begin(), log.end(), '\n') >= 6;
  }));
  std::istringstream lines(log);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "GET /ptz?move=left HTTP/1.1", "GET /ptz?move=leftstop HTTP/1.1",
                     "GET /ptz?move=to&x=120&y=-40 HTTP/1.1", "GET /ptz?preset=5 HTTP/1.1",
                     "GET /ptz?zoom=tele HTTP/1.1", "GET /ptz?move=left HTTP/1.1"}));
}

TEST_F(RelayTest, AccessRuleAndPathsThroughTheRealExecutable) {
  ASSERT_TRUE(AddUserInfo(TUserInfo{0, "operator", "op-pass", 999}));
  ASSERT_TRUE(AddUserInfo(TUserInfo{0, "boss", "boss-pass", 1000}));
  relay_.StartServer();
  struct Case {
    const char* target;
    const char* user;
    const char* password;
    int status;
  } cases[] = {
      {"/", "", "", 401},
      {"/", "root", "wrong", 401},
      {"/", "operator", "op-pass", 200},
      {"/admin/restart.cgi", "operator", "op-pass", 401},  // 999 is no administrator
      {"/admin", "boss", "boss-pass", 302},                // the folder redirect
      {"/java_live.html?channel=1", "operator", "op-pass", 200},
      {"/../DB/db.sqlite", "boss", "boss-pass", 404},
      {"/%2e%2e/DB/db.sqlite", "boss", "boss-pass", 404},
      {"/index.html%00.jpg", "boss", "boss-pass", 404},
      {"/..%5cDB%5cdb.sqlite", "boss", "boss-pass", 404},
      {"/nothing-here.html", "boss", "boss-pass", 404},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HttpGet(relay_.Port(), c.target, c.user, c.password).status, c.status) << c.target;

  HttpResponse page = HttpGet(relay_.Port(), "/java_live.html?channel=7&fps=12", "root", kRootPassword);
  EXPECT_NE(page.body.find("/mjpeg?channel=7&amp;fps=12"), std::string::npos)
      << "the live page's stream address comes from the stored prefix and the request";
  HttpResponse refused = HttpGet(relay_.Port(), "/", "", "");
  EXPECT_EQ(refused.Header("WWW-Authenticate"), "Basic realm=\"Stream Server\"");
}

TEST_F(RelayTest, AdministrationBoundaryHoldsForEverySpellingOfThePath) {
  ASSERT_TRUE(AddUserInfo(TUserInfo{0, "operator", "op-pass", 999}));
  relay_.StartServer();
  const std::string port = std::to_string(relay_.Port());
  const std::string targets[] = {
      "/admin/error.html",       "//admin/error.html",       "/./admin/error.html",
      "/%2fadmin/error.html",    "/%2Fadmin%2Ferror.html",   "/ADMIN/error.html",
      "/Admin/Error.HTML",       "/admin//error.html",       "///admin/./error.html",
      "/x/../admin/error.html",  "http://127.0.0.1:" + port + "//admin/error.html",
  };
  for (const std::string& t : targets) {
    HttpResponse op = HttpGet(relay_.Port(), t, "operator", "op-pass");
    EXPECT_NE(op.status, 200) << t << " served an administration file to a level-999 user";
    EXPECT_EQ(op.body.find("{error_header}"), std::string::npos) << t;
  }
  // The administrator still reaches the page through each spelling that names it.
  for (const std::string& t : {targets[0], targets[1], targets[2], targets[3], targets[7], targets[8], targets[10]})
    EXPECT_EQ(HttpGet(relay_.Port(), t, "root", kRootPassword).status, 200) << t;
  for (const char* folder : {"//admin", "/./admin", "/%2fadmin"}) {
    HttpResponse r = HttpGet(relay_.Port(), folder, "root", kRootPassword);
    EXPECT_EQ(r.status, 302) << folder;
    EXPECT_EQ(r.Header("Location"), "/admin/") << folder << ": one leading \"/\", never another host";
  }
}

// The pages that expand the stored tables and the administration documents of
// the URL table answer the administrator only, however the path is spelt.
TEST_F(RelayTest, AdministrationTablesAndDocumentsStayWithTheAdministrator) {
  ASSERT_TRUE(AddUserInfo(TUserInfo{0, "operator", "op-pass", 999}));
  relay_.StartServer();
  const std::string port = std::to_string(relay_.Port());
  const std::string targets[] = {
      "/admin/cams.html",   "//admin/cams.html",   "/./admin/cams.html",  "/%2fadmin/cams.html",
      "/admin/cams.xml",    "//admin/cams.xml",    "/admin/./cams.xml",   "/%2Fadmin%2Fcams.xml",
      "/ADMIN//Cams.XML",   "//admin//caminfo.xml?cam_id=1",              "/admin%2f.%2fcams.xml",
      "http://127.0.0.1:" + port + "//admin/cams.xml",
  };
  for (const std::string& t : targets) {
    HttpResponse op = HttpGet(relay_.Port(), t, "operator", "op-pass");
    EXPECT_EQ(op.status, 401) << t;
    EXPECT_EQ(op.body.find("Demo camera"), std::string::npos) << t << " showed the cameras table";
    HttpResponse root = HttpGet(relay_.Port(), t, "root", kRootPassword);
    EXPECT_EQ(root.status, 200) << t;
    EXPECT_NE(root.body.find("Demo camera"), std::string::npos) << t;
  }
}

TEST_F(RelayTest, UserAddedLogsInOnlyAfterTheRestartRequest) {
  relay_.StartServer();
  ASSERT_TRUE(AddUserInfo(TUserInfo{0, "viewer", "viewer-pass", 1}));
  EXPECT_EQ(HttpGet(relay_.Port(), "/log.cgi", "viewer", "viewer-pass").status, 401);
  HttpResponse restart = HttpGet(relay_.Port(), "/admin/restart.cgi", "root", kRootPassword);
  EXPECT_TRUE(restart.status == 200 || restart.status == 0) << restart.head;  // 0: closed by the restart
  // The restart runs on the server's owner thread after the answer.
  EXPECT_TRUE(Eventually([&] { return HttpGet(relay_.Port(), "/log.cgi", "viewer", "viewer-pass").status == 200; }));
  EXPECT_EQ(HttpGet(relay_.Port(), "/admin/restart.cgi", "viewer", "viewer-pass").status, 401)
      << "restarting needs an administrator";
}

// SIGTERM while 50 viewers stream and the camera delivers: the server exits
// with status 0 within the stop limit (else it is killed: -1), every viewer
// sees its connection end, and "Log Stopped" is the log's last line.
TEST_F(RelayTest, SigtermWhileFiftyViewersStreamEndsCleanly) {
  relay_.StartServer();
  ASSERT_FALSE(relay_.StreamParts("/mjpeg?channel=1&fps=5", 1).empty()) << "the camera does not deliver";
  std::vector<HttpClient> viewers;
  for (int i = 0; i < 50; ++i) {
    viewers.emplace_back(relay_.Port());
    ASSERT_TRUE(viewers.back().Open("/mjpeg?channel=1&fps=5", "root", kRootPassword));
  }
  for (HttpClient& v : viewers) ASSERT_TRUE(v.ReadUntil("Content-Length:")) << "a viewer without a part";
  EXPECT_EQ(relay_.StopServer(), 0) << relay_.ServerOutput();
  for (HttpClient& v : viewers) EXPECT_TRUE(v.ReadToEnd()) << "a viewer whose stream did not end";
  std::vector<std::string> logs;
  for (const auto& e : std::filesystem::recursive_directory_iterator(relay_.Home() + "/Logs"))
    if (e.is_regular_file()) logs.push_back(ReadFile(e.path().string()));
  ASSERT_EQ(logs.size(), 1u);
  ASSERT_GE(logs[0].size(), 2u);
  const std::string& log = logs[0];
  const size_t last_line = log.rfind("\r\n", log.size() - 3);
  EXPECT_NE(log.substr(last_line + 2).find("[DBG] Log Stopped\r\n"), std::string::npos) << log.substr(last_line);
}

// A client cannot write its own log lines nor drive the console: what it sends
// reaches the log with CR, LF and ESC shown escaped, in the line it belongs to.
TEST_F(RelayTest, RequestTextCannotForgeOrColourLogLines) {
  relay_.StartServer();
  const std::string target = "/jpeg?channel=%0D%0A%5B20000%5D%20FORGED%1b%5b31m";
  HttpGet(relay_.Port(), target, "root", kRootPassword);
  relay_.StopServer();
  std::vector<std::string> forged;
  for (const std::string& line : LogFileLines(relay_.Home()))
    if (line.find("FORGED") != std::string::npos) forged.push_back(line);
  ASSERT_EQ(forged.size(), 2u) << "the trace line and the error line";
  EXPECT_NE(forged[0].find("[TRC] [127.0.0.1] GET " + target + " HTTP/1.1"), std::string::npos) << forged[0];
  EXPECT_NE(forged[1].find("[ERR] [HTTP Server] '\\r\\n[20000] FORGED\\x1b[31m'"), std::string::npos) << forged[1];
  for (const std::string& line : LogFileLines(relay_.Home())) {
    EXPECT_FALSE(line.starts_with("[20000] FORGED")) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  }
  EXPECT_EQ(relay_.ServerOutput().find("FORGED\x1b"), std::string::npos) << "the console was coloured";
}

}  // namespace
}  // namespace lumotra::e2e
