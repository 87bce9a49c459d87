// Every route of the URL table reaches a real handler, and the user, channel
// and settings actions refuse requests that a page of another site makes.
#include <gtest/gtest.h>

#include <string>

#include "admin_fixture.h"
#include "data/record_ops.h"
#include "http/handler_groups.h"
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
  // The rows of `table` that satisfy `where`, every column quoted, in key order.
  static std::string Rows(const std::string& table, const std::string& where) {
    const std::string columns = Scalar(
        "SELECT group_concat('quote(' || name || ')', ' || '','' || ') FROM pragma_table_info('" +
        table + "')");
    return Scalar("SELECT group_concat(" + columns + ", ';') FROM (SELECT * FROM " + table +
                  " WHERE " + where + " ORDER BY 1)");
  }
};

TEST_F(AdminRoutesTest, EveryRouteReachesItsHandler) {
  std::vector<std::string_view> prefixes = FixedRoutePrefixes();
  prefixes.push_back("/jpeg");
  prefixes.push_back("/mjpeg");
  ASSERT_EQ(prefixes.size(), 31u);
  for (std::string_view prefix : prefixes) {
    EXPECT_NE(RouteFor(prefix, "/jpeg", "/mjpeg"), THandler(&TStaticFiles::ServeFile)) << prefix;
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

// Each action route, sent its own form, makes its own change and nothing
// else: two routes of one area that swapped handlers (edit for delete, add
// for edit) would make the other's change or none, so rows beside the one
// each action targets must stay as they were.
TEST_F(AdminRoutesTest, EachActionRouteMakesItsOwnChangeAndNoOther) {
  std::vector<TCamInfo> cams;
  ASSERT_TRUE(GetCamInfoList(cams));
  for (const char* name : {"edited", "deleted"}) {
    TCamInfo cam = cams.at(0);
    cam.CameraName = name;
    ASSERT_TRUE(AddCamInfo(cam));
  }
  ASSERT_TRUE(AddUserInfo({0, "ann", "pw", 5}));
  ASSERT_TRUE(AddUserInfo({0, "gone", "pw", 5}));
  const std::string edited = Scalar("SELECT CameraID FROM Cams WHERE CameraName = 'edited'");
  const std::string deleted = Scalar("SELECT CameraID FROM Cams WHERE CameraName = 'deleted'");
  const std::string ann = std::to_string(FindUserID("ann")),
                    gone = std::to_string(FindUserID("gone"));
  const std::string last_cam = Scalar("SELECT max(CameraID) FROM Cams");
  const std::string last_user = Scalar("SELECT max(UserID) FROM Users");
  const struct {
    std::string path;
    FormFields form;
    std::string table, targets;    // the rows the action may change
    std::string effect, expected;  // a query on them, and its answer after the action
  } rows[] = {
      {"/admin/addcam.cgi",
       {{"cam_name", "added"},
        {"cam_model", "10"},
        {"cam_host", "10.0.0.5"},
        {"cam_port", "8080"},
        {"cam_channel", "7"},
        {"cam_user", "u"},
        {"cam_password", "p"}},
       "Cams",
       "CameraID > " + last_cam,
       "SELECT group_concat(CameraName) FROM Cams WHERE CameraID > " + last_cam,
       "added"},
      {"/admin/editcam.cgi",
       {{"cam_id", edited},
        {"cam_name", "renamed"},
        {"cam_host", "10.0.0.9"},
        {"cam_port", "8080"},
        {"cam_ptz_port", "81"},
        {"cam_channel", "7"},
        {"cam_user", "u"},
        {"cam_password", "p"},
        {"cam_path", "/v"}},
       "Cams",
       "CameraID = " + edited,
       "SELECT CameraName || CameraHost FROM Cams WHERE CameraID = " + edited,
       "renamed10.0.0.9"},
      {"/admin/delcam.cgi",
       {{"cam_id", deleted}},
       "Cams",
       "CameraID = " + deleted,
       "SELECT count(*) FROM Cams WHERE CameraID = " + deleted,
       "0"},
      {"/admin/adduser.cgi",
       {{"user_name", "added"},
        {"user_password", "p"},
        {"user_password_confirm", "p"},
        {"user_level", "6"}},
       "Users",
       "UserID > " + last_user,
       "SELECT group_concat(UserName || UserLevel) FROM Users WHERE UserID > " + last_user,
       "added6"},
      {"/admin/edituser.cgi",
       {{"user_id", ann},
        {"user_password", "p2"},
        {"user_password_confirm", "p2"},
        {"user_level", "7"}},
       "Users",
       "UserID = " + ann,
       "SELECT UserName || UserLevel FROM Users WHERE UserID = " + ann,
       "ann7"},
      {"/admin/deluser.cgi",
       {{"user_id", gone}},
       "Users",
       "UserID = " + gone,
       "SELECT count(*) FROM Users WHERE UserID = " + gone,
       "0"},
      {"/admin/editchannel.cgi",
       {{"channel_id", "3"},
        {"channel_name", "gate"},
        {"channel_maxfps", "12"},
        {"channel_state", "1"}},
       "Channels",
       "ChannelID = 3",
       "SELECT ChannelName || ChannelMaxFPS || ChannelState FROM Channels WHERE ChannelID = 3",
       "gate121"},
      {"/admin/setchannelstate.cgi",
       {{"channel_id", "4"}, {"state", "0"}},
       "Channels",
       "ChannelID = 4",
       "SELECT ChannelName || ChannelMaxFPS || ChannelState FROM Channels WHERE ChannelID = 4",
       "Канал 4300"},
      {"/admin/savesettings.cgi",
       {{"server_port", "8080"}, {"mjpeg_path", "/mv"}, {"jpeg_path", "/jv"}},
       "Settings",
       "1",
       "SELECT ServerPort || MJPEGPath || JPEGPath FROM Settings",
       "8080/mv/jv"},
  };
  for (const auto& r : rows) {
    auto others = [&] {
      std::string text;
      for (const char* table : {"Cams", "Users", "Channels", "Settings"})
        text += Rows(table, table == r.table ? "NOT (" + r.targets + ")" : "1") + "\n";
      return text;
    };
    const std::string before = others();
    const HttpResponse res = Post(r.path, r.form);
    EXPECT_EQ(res.status, 302) << r.path << res.body;
    EXPECT_EQ(Scalar(r.effect), r.expected) << r.path;
    EXPECT_EQ(others(), before) << r.path << " changed a row it does not own";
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
