// The live page in Debian's Chromium, driven headless by live_page.mjs
// (playwright-core, no browser download), against the real relay.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/skip.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

class RelayTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(relay_.StopServer(), 0) << relay_.ServerOutput(); }
  RelayHome relay_;
};

TEST_F(RelayTest, LivePageShowsMovingVideoInChromium) {
  const std::string browser_dir = std::string(LUMOTRA_SOURCE_DIR) + "/tests/browser";
  LUMOTRA_SKIP_UNLESS(testing::BrowserInstalled(browser_dir), testing::kNoBrowser);
  relay_.StartServer();
  std::string out = relay_.Home() + "/browser.out";
  testing::Process node({"/usr/bin/env", "node", browser_dir + "/live_page.mjs",
                         "http://127.0.0.1:" + std::to_string(relay_.Port()), "root", kRootPassword, "1",
                         relay_.Home() + "/live.png"},
                        {}, out);
  EXPECT_EQ(node.Wait(90s), 0) << ReadFile(out);
}

// A bare <img> on a channel whose camera is not running yet: the stream
// holds the first request until the camera's first frame, so the browser
// shows a picture instead of a broken image.
TEST_F(RelayTest, BareImageOnAColdChannelShowsAPictureInChromium) {
  const std::string browser_dir = std::string(LUMOTRA_SOURCE_DIR) + "/tests/browser";
  LUMOTRA_SKIP_UNLESS(testing::BrowserInstalled(browser_dir), testing::kNoBrowser);
  relay_.AddCamera(relay_.CamPort(), 2);
  relay_.StartServer();
  // The screenshot goes where LUMOTRA_SHOTS_DIR says, else into the temporary home.
  const char* shots = getenv("LUMOTRA_SHOTS_DIR");
  const std::string shots_dir = shots && *shots ? shots : relay_.Home();
  std::filesystem::create_directories(shots_dir);
  std::string out = relay_.Home() + "/browser.out";
  testing::Process node({"/usr/bin/env", "node", browser_dir + "/cold_image.mjs",
                         "http://127.0.0.1:" + std::to_string(relay_.Port()), "root", kRootPassword, "2",
                         shots_dir + "/cold_image.png"},
                        {}, out);
  EXPECT_EQ(node.Wait(90s), 0) << ReadFile(out);
}

}  // namespace
}  // namespace lumotra::e2e
