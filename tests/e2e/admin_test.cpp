// User, channel and settings administration through the real executable:
// what a change reaches at once and what waits for the restart action.
#include <gtest/gtest.h>

#include <thread>

#include "e2e_support.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

class AdminE2ETest : public ::testing::Test {
 protected:
  void SetUp() override { relay_.StartServer(); }
  void TearDown() override { EXPECT_EQ(relay_.StopServer(), 0) << relay_.ServerOutput(); }

  HttpResponse Admin(const std::string& target) { return HttpGet(relay_.Port(), target, "root", kRootPassword); }
  int Status(const std::string& target, const std::string& user, const std::string& password) {
    return HttpGet(relay_.Port(), target, user, password).status;
  }
  // The restart action; returns once the restarted server answers again.
  void Restart() {
    HttpResponse r = Admin("/admin/restart.cgi");
    ASSERT_TRUE(r.status == 200 || r.status == 0) << r.head;  // 0: closed by the restart
    std::this_thread::sleep_for(500ms);
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
      status = Status("/log.cgi", "root", kRootPassword);
      if (status != 200) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(status, 200) << "the server did not come back";
  }
  // One stream request of channel 1 at `prefix`: the number of complete parts
  // that arrive within about a second.
  size_t PartsAt(const std::string& prefix) {
    HttpClient client(relay_.Port());
    if (!client.Open(prefix + "?channel=1&fps=25", "root", kRootPassword)) return 0;
    client.ReadAtLeast(20000, 1500ms);
    return SplitMjpegParts(client.Data()).size();
  }

  RelayHome relay_;
};

TEST_F(AdminE2ETest, AddedUserLogsInOnlyAfterTheRestartAction) {
  HttpResponse added =
      Admin("/admin/adduser.cgi?user_name=viewer&user_password=v%20pass&user_password_confirm=v%20pass&user_level=10");
  ASSERT_EQ(added.status, 302) << added.body;
  EXPECT_EQ(added.Header("Location"), "/admin/users.html");
  EXPECT_EQ(Status("/java_live.html", "viewer", "v pass"), 401);
  Restart();
  EXPECT_EQ(Status("/java_live.html", "viewer", "v pass"), 200);
  EXPECT_EQ(Status("/admin/users.html", "viewer", "v pass"), 401);
  // The users page lists them, and carries no password or hash.
  HttpResponse page = Admin("/admin/users.html");
  EXPECT_NE(page.body.find(">viewer<"), std::string::npos);
  EXPECT_EQ(page.body.find("$y$"), std::string::npos);
}

TEST_F(AdminE2ETest, ChannelStateReachesStreamsWithTheRestartAction) {
  ASSERT_FALSE(relay_.StreamParts("/mjpeg?channel=1&fps=25", 3).empty());
  ASSERT_EQ(Admin("/admin/setchannelstate.cgi?state=0&channel_id=1").status, 302);
  EXPECT_GT(PartsAt("/mjpeg"), 0u) << "still on until the restart";
  Restart();
  HttpResponse off = Admin("/mjpeg?channel=1&fps=25");
  EXPECT_EQ(off.status, 200);
  EXPECT_TRUE(off.body.empty()) << "a switched-off channel answers the empty stream";

  ASSERT_EQ(Admin("/admin/setchannelstate.cgi?state=1&channel_id=1").status, 302);
  EXPECT_TRUE(Admin("/mjpeg?channel=1&fps=25").body.empty()) << "still off until the restart";
  Restart();
  EXPECT_GE(relay_.StreamParts("/mjpeg?channel=1&fps=25", 3).size(), 3u);
}

TEST_F(AdminE2ETest, NewVideoPrefixesServeAtOnce) {
  ASSERT_FALSE(relay_.StreamParts("/mjpeg?channel=1&fps=25", 2).empty());
  HttpResponse saved = Admin("/admin/savesettings.cgi?server_port=" + std::to_string(relay_.Port()) +
                             "&mjpeg_path=/live&jpeg_path=/snap");
  ASSERT_EQ(saved.status, 302) << saved.body;
  EXPECT_EQ(saved.Header("Location"), "/admin/settings.html");
  // No restart: the new prefixes stream, the old ones are plain file paths.
  EXPECT_GE(relay_.StreamParts("/live?channel=1&fps=25", 3).size(), 3u);
  HttpResponse snap = Admin("/snap?channel=1");
  EXPECT_EQ(snap.status, 200);
  EXPECT_EQ(snap.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(Admin("/mjpeg?channel=1&fps=25").status, 404);
  EXPECT_EQ(Admin("/jpeg?channel=1").status, 404);
  // The settings page shows what was saved; the live page streams from it.
  EXPECT_NE(Admin("/admin/settings.html").body.find("value=\"/live\""), std::string::npos);
  EXPECT_NE(Admin("/java_live.html?channel=1").body.find("src=\"/live?channel=1"), std::string::npos);
  // And the restart keeps them, read back from the database.
  Restart();
  EXPECT_GE(relay_.StreamParts("/live?channel=1&fps=25", 2).size(), 2u);
}

}  // namespace
}  // namespace lumotra::e2e
