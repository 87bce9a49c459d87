// The administration and viewer pages in Debian's Chromium against the real
// server executable, its database and demo cameras (the .mjs scripts named
// at each test).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>

#include "data/record_ops.h"
#include "e2e/e2e_support.h"
#include "support/skip.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

// The relay as the browser reaches it: by a name over plain HTTP, as on a
// LAN (chromium.mjs maps the name to loopback), so that the browser sends no
// Sec-Fetch-* headers and our pages must prove their origin by themselves.
std::string RelayUrl(const RelayHome& relay) {
  return "http://relay.test:" + std::to_string(relay.Port());
}

// Screenshots go where LUMOTRA_SHOTS_DIR says, else into the temporary home.
std::string ShotsDir(const RelayHome& relay) {
  const char* shots = getenv("LUMOTRA_SHOTS_DIR");
  const std::string dir = shots && *shots ? shots : relay.Home();
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(AdminPages, PersonAddsWatchesEditsAndDeletesACamera) {
  const std::string dir = std::string(LUMOTRA_SOURCE_DIR) + "/tests/browser";
  LUMOTRA_SKIP_UNLESS(testing::BrowserInstalled(dir), testing::kNoBrowser);
  RelayHome relay;
  const int cam_port = relay.StartCamera(320);
  relay.StartServer();
  const std::string shots_dir = ShotsDir(relay);
  const std::string out = relay.Home() + "/browser.out";
  Process node({"/usr/bin/env", "node", dir + "/admin_cams.mjs", RelayUrl(relay), "root",
                kRootPassword, std::to_string(cam_port), kCamPassword, "5", shots_dir,
                relay.ServerOutputPath()},
               {}, out);
  EXPECT_EQ(node.Wait(150s), 0) << ReadFile(out) << "\nserver:\n" << relay.ServerOutput();
  std::vector<TCamInfo> cams;
  ASSERT_TRUE(GetCamInfoList(cams));
  EXPECT_EQ(cams.size(), 1u) << "only the seeded camera is left";
  EXPECT_EQ(relay.StopServer(), 0) << relay.ServerOutput();
}

// Users, channels and settings as a person uses them: a new user watches
// after apply and is kept out of the administration, a changed password
// works after apply, root cannot be deleted, channel 5 goes off and on, and
// a new MJPEG address plays at once (see admin_users_channels.mjs).
TEST(AdminPages, PersonManagesUsersChannelsAndSettings) {
  const std::string dir = std::string(LUMOTRA_SOURCE_DIR) + "/tests/browser";
  LUMOTRA_SKIP_UNLESS(testing::BrowserInstalled(dir), testing::kNoBrowser);
  RelayHome relay;
  relay.StartServer();
  const std::string shots_dir = ShotsDir(relay);
  const std::string out = relay.Home() + "/browser.out";
  Process node({"/usr/bin/env", "node", dir + "/admin_users_channels.mjs", RelayUrl(relay),
                kRootPassword, shots_dir, relay.ServerOutputPath()},
               {}, out);
  EXPECT_EQ(node.Wait(240s), 0) << ReadFile(out) << "\nserver:\n" << relay.ServerOutput();
  EXPECT_EQ(relay.StopServer(), 0) << relay.ServerOutput();
}

// A page of another site, in the browser of a logged-in administrator, tries
// to add an administrator and to apply it by every request a page can send
// on its own (see forged_changes.mjs): nothing is stored and nothing applied,
// though the requests arrive with root's credentials.
TEST(AdminPages, AnotherSiteChangesNothing) {
  const std::string dir = std::string(LUMOTRA_SOURCE_DIR) + "/tests/browser";
  LUMOTRA_SKIP_UNLESS(testing::BrowserInstalled(dir), testing::kNoBrowser);
  RelayHome relay;
  relay.StartServer();
  const std::string out = relay.Home() + "/browser.out";
  Process node({"/usr/bin/env", "node", dir + "/forged_changes.mjs", std::to_string(relay.Port()),
                kRootPassword},
               {}, out);
  EXPECT_EQ(node.Wait(120s), 0) << ReadFile(out) << "\nserver:\n" << relay.ServerOutput();
  EXPECT_EQ(FindUserID("forged"), 0);
  const std::string server = relay.ServerOutput();
  EXPECT_EQ(Count(server, "[HTTP Server] Stopped"), 0u) << "a forged restart was applied:\n"
                                                        << server;
  // Each navigation and form post reached the handler past the login check
  // and was refused there, for both actions.
  EXPECT_GE(Count(server, "Cross-site request refused"), 4u) << server << ReadFile(out);
  std::cout << ReadFile(out);
  EXPECT_EQ(relay.StopServer(), 0) << relay.ServerOutput();
}

// The live page and the mosaic through a camera outage and a restart
// (live_outage.mjs).
TEST(OperatorPages, LiveViewsShowAnOutageAndTheReturn) {
  const std::string dir = std::string(LUMOTRA_SOURCE_DIR) + "/tests/browser";
  LUMOTRA_SKIP_UNLESS(testing::BrowserInstalled(dir), testing::kNoBrowser);
  RelayHome relay;
  // Channel 2: its own name and a camera the script starts and stops; channel 3 off.
  const int cam_port = FreePort();
  relay.AddCamera(cam_port, 2);
  ASSERT_TRUE(UpdateChannelInfo(2, TChannelInfo{2, "\xC2\xFA\xE5\xE7\xE4", 30, true}));  // "Въезд"
  ASSERT_TRUE(SetChannelState(3, 0));
  relay.StartServer();
  const std::string out = relay.Home() + "/browser.out";
  Process node({"/usr/bin/env", "node", dir + "/live_outage.mjs",
                "http://127.0.0.1:" + std::to_string(relay.Port()), kRootPassword, LUMOTRA_DEMOCAM,
                std::to_string(cam_port), kCamPassword, "2", "Въезд",
                "camera " + std::to_string(cam_port), "3", ShotsDir(relay)},
               {}, out);
  EXPECT_EQ(node.Wait(180s), 0) << ReadFile(out) << "\nserver:\n" << relay.ServerOutput();
  std::cout << ReadFile(out);
  EXPECT_EQ(relay.StopServer(), 0) << relay.ServerOutput();
}

// Beside the seeded demo camera (channel 1): the same camera with a wrong
// password, a stream path it does not know (404), and a port nobody listens on.
// Camera health and a refused form in the administration (operator_admin.mjs).
TEST(OperatorPages, CameraListShowsWhyCamerasFail) {
  const std::string dir = std::string(LUMOTRA_SOURCE_DIR) + "/tests/browser";
  LUMOTRA_SKIP_UNLESS(testing::BrowserInstalled(dir), testing::kNoBrowser);
  RelayHome relay;
  std::vector<TCamInfo> cams;
  ASSERT_TRUE(GetCamInfoList(cams));
  TCamInfo wrong_password = cams[0], wrong_path = cams[0], refused = cams[0];
  wrong_password.CameraName = "wrong password";
  wrong_password.CameraPassword = "not-the-password";
  wrong_password.CameraChannel = 2;
  wrong_path.CameraName = "wrong path";
  wrong_path.CameraPath = "/no-such-stream";
  wrong_path.CameraChannel = 3;
  refused.CameraName = "refused port";
  refused.CameraPort = refused.CameraPTZPort = FreePort();
  refused.CameraChannel = 4;
  for (const TCamInfo& cam : {wrong_password, wrong_path, refused}) ASSERT_TRUE(AddCamInfo(cam));
  relay.StartServer();
  const std::string out = relay.Home() + "/browser.out";
  Process node({"/usr/bin/env", "node", dir + "/operator_admin.mjs",
                "http://127.0.0.1:" + std::to_string(relay.Port()), kRootPassword,
                std::to_string(relay.CamPort()), kCamPassword, std::to_string(refused.CameraPort),
                ShotsDir(relay)},
               {}, out);
  EXPECT_EQ(node.Wait(180s), 0) << ReadFile(out) << "\nserver:\n" << relay.ServerOutput();
  EXPECT_EQ(relay.StopServer(), 0) << relay.ServerOutput();
}

}  // namespace
}  // namespace lumotra::e2e
