// Every route of the URL table reaches a real handler, and the user, channel
// and settings actions refuse requests that a page of another site makes.
#include <gtest/gtest.h>

#include <string>

#include "admin_fixture.h"
#include "data/record_ops.h"
#include "http/url_table.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;

class AdminRoutesTest : public AdminTest {
 protected:
  // Users, channels, settings and the running prefixes, as one text.
  std::string State() {
    return Scalar("SELECT (SELECT group_concat(UserID || UserName || UserPassword || UserLevel, ';') FROM Users)"
                  " || (SELECT group_concat(ChannelID || ChannelName || ChannelMaxFPS || ChannelState, ';')"
                  " FROM Channels) || (SELECT ServerPort || MJPEGPath || JPEGPath FROM Settings)") +
           server_->MJPEGPath() + server_->JPEGPath();
  }
};

TEST_F(AdminRoutesTest, EveryRouteReachesItsHandler) {
  std::vector<std::string_view> prefixes = FixedRoutePrefixes();
  prefixes.push_back("/jpeg");
  prefixes.push_back("/mjpeg");
  ASSERT_EQ(prefixes.size(), 31u);
  for (std::string_view prefix : prefixes) {
    EXPECT_NE(RouteFor(prefix, "/jpeg", "/mjpeg"), &THTTPServer::ServeFile) << prefix;
    // Without parameters: a refusal, an empty document or an empty answer,
    // never the 404 of a missing page.
    HttpResponse res = Send("GET", prefix, {});
    EXPECT_NE(res.status, 404) << prefix;
    EXPECT_NE(res.status, 0) << prefix;
  }
}

// The documents answer without parameters as only their own handler does:
// two document routes that swapped handlers change a row. (The actions and
// the edit pages answer an error page per area without parameters, and the
// video routes nothing, so for them the test above is what holds.)
TEST_F(AdminRoutesTest, EachDocumentRouteAnswersAsItsOwnHandler) {
  const struct {
    const char* prefix;
    const char* fragment;
  } rows[] = {
      {"/admin/cammodels.xml", "?><cammodels><cammodel id=\"1\">"},
      {"/admin/cammanufacturers.xml", "?><manufacturers><manufacturer id=\"1\">"},
      {"/admin/cams.xml", "?><cameras><camera id=\"1\">Demo camera</camera></cameras>"},
      {"/admin/users.xml", "?><users><user id=\"1\">root</user></users>"},
      {"/admin/channels.xml", "?><channels><channel id=\"1\">"},
      {"/admin/userinfo.xml", "?><user></user>"},
      {"/admin/caminfo.xml", "?><camera></camera>"},
      {"/admin/channelinfo.xml", "?><channel></channel>"},
      {"/admin/cammodelinfo.xml", "?><camera_model></camera_model>"},
      {"/metrics", "# HELP lumotra_open_connections "},
  };
  for (const auto& r : rows) {
    const HttpResponse res = Send("GET", r.prefix, {});
    EXPECT_EQ(res.status, 200) << r.prefix;
    EXPECT_NE(res.body.find(r.fragment), std::string::npos) << r.prefix << " answered " << res.body.substr(0, 200);
  }
}

TEST_F(AdminRoutesTest, ChangingActionsRefuseOtherSites) {
  ASSERT_TRUE(AddUserInfo({0, "ann", "pw", 5}));
  const std::string ann = std::to_string(FindUserID("ann"));
  int serial = 0;
  // Each call is a valid change, so a request let through changes something.
  auto actions = [&]() -> std::vector<std::pair<std::string, FormFields>> {
    ++serial;
    const std::string n = std::to_string(serial);
    EXPECT_TRUE(AddUserInfo({0, "gone" + n, "pw", 5}));
    return {
        {"/admin/adduser.cgi",
         {{"user_name", "new" + n}, {"user_password", "p"}, {"user_password_confirm", "p"}, {"user_level", "5"}}},
        {"/admin/edituser.cgi",
         {{"user_id", ann}, {"user_password", "p" + n}, {"user_password_confirm", "p" + n}, {"user_level", n}}},
        {"/admin/deluser.cgi", {{"user_id", std::to_string(FindUserID("gone" + n))}}},
        {"/admin/editchannel.cgi",
         {{"channel_id", "3"}, {"channel_name", "c" + n}, {"channel_maxfps", n}, {"channel_state", "1"}}},
        {"/admin/setchannelstate.cgi", {{"channel_id", "4"}, {"state", serial % 2 ? "0" : "1"}}},
        {"/admin/savesettings.cgi", {{"server_port", "8080"}, {"mjpeg_path", "/m" + n}, {"jpeg_path", "/j" + n}}},
    };
  };
  const std::string self = "http://127.0.0.1:" + std::to_string(Port());
  struct Row {
    std::string method, headers;
    bool refused;
  } rows[] = {
      {"GET", "", false},  // scripts and curl send none of these headers
      {"POST", "Origin: " + self + "\r\n", false},
      {"POST",
       "Origin: " + self + "\r\nReferer: " + self +
           "/admin/users.html\r\nSec-Fetch-Site: same-origin\r\n",
       false},
      // A browser's GET (a link, an image, a typed address) and a browser's
      // POST without Origin.
      {"GET", "Referer: " + self + "/admin/users.html\r\nSec-Fetch-Site: same-origin\r\n", true},
      {"GET", "Accept: text/html\r\n", true},
      {"GET", "Upgrade-Insecure-Requests: 1\r\n", true},
      {"GET", "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\nAccept: image/webp,*/*\r\n", true},  // an <img>
      {"POST", "Sec-Fetch-Mode: navigate\r\n", true},
      {"POST", "Origin: http://evil.example\r\n", true},
      {"GET", "Referer: http://evil.example/page\r\n", true},
      {"GET", "Referer: http://127.0.0.1:1/admin/\r\n", true},  // another port is another site
      {"POST", "Origin: null\r\n", true},
      {"GET", "Sec-Fetch-Site: cross-site\r\n", true},
      {"POST", "Origin: " + self + "\r\nSec-Fetch-Site: same-site\r\n", true},
  };
  for (const Row& r : rows) {
    for (const auto& [path, fields] : actions()) {
      const std::string before = State();
      HttpResponse res = Send(r.method, path, fields, r.headers);
      const std::string where = r.method + " " + path + " " + r.headers;
      if (r.refused) {
        EXPECT_EQ(res.status, 403) << where;
        EXPECT_EQ(State(), before) << where;
      } else {
        EXPECT_EQ(res.status, 302) << where << res.body;
        EXPECT_NE(State(), before) << where;
      }
    }
  }
  EXPECT_TRUE(log_->Contains("Cross-site request refused"));
}

}  // namespace
}  // namespace lumotra
