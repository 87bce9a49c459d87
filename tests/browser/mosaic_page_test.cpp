// The multi-channel view in Debian's Chromium against the real server
// executable: sixteen channels fed by two demo cameras, each tile refreshed
// by snapshot (see mosaic_page.mjs).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/skip.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

TEST(MosaicPage, SixteenTilesShowPicturesThatUpdate) {
  const std::string dir = std::string(LUMOTRA_SOURCE_DIR) + "/tests/browser";
  LUMOTRA_SKIP_UNLESS(testing::BrowserInstalled(dir), testing::kNoBrowser);
  RelayHome relay;  // its camera feeds channel 1; a second one every even channel
  const int second = relay.StartCamera(320);
  std::string channels = "1";
  for (int channel = 2; channel <= 16; ++channel) {
    relay.AddCamera(channel % 2 ? relay.CamPort() : second, channel);
    channels += "," + std::to_string(channel);
  }
  // Channels 1017-1020: a camera that takes the connection and never sends,
  // so their snapshots wait (up to 10 s) for a first frame that never comes.
  int silent_port = 0;
  const int silent = testing::ListenWithoutAnswer(silent_port);
  ASSERT_GE(silent, 0);
  for (int channel = 1017; channel <= 1020; ++channel) relay.AddCamera(silent_port, channel);
  relay.StartServer();
  const char* shots = getenv("LUMOTRA_SHOTS_DIR");
  const std::string shots_dir = shots && *shots ? shots : relay.Home();
  std::filesystem::create_directories(shots_dir);
  const std::string screenshot = shots_dir + "/mosaic-16.png";
  const std::string out = relay.Home() + "/browser.out";
  Process node({"/usr/bin/env", "node", dir + "/mosaic_page.mjs", "http://127.0.0.1:" + std::to_string(relay.Port()),
                "root", kRootPassword, channels, screenshot},
               {}, out);
  EXPECT_EQ(node.Wait(120s), 0) << ReadFile(out) << "\nserver:\n" << relay.ServerOutput();
  // Gone before the server stops: the camera connections waiting on it are
  // reset (a relay stopping with cameras that hold a connection silent waits
  // for their receive time-out).
  ::close(silent);
  EXPECT_EQ(relay.StopServer(), 0) << relay.ServerOutput();
}

}  // namespace
}  // namespace lumotra::e2e
