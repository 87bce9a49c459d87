// The multi-channel view in Chromium: sixteen channels fed by two demo
// cameras, each tile refreshed by snapshot. The screenshot goes to the folder
// LUMOTRA_SCREENSHOTS names, else into the temporary home folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "e2e_support.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

TEST(MosaicPageTest, SixteenTilesShowPicturesThatUpdate) {
  const std::string browser_dir = std::string(LUMOTRA_SOURCE_DIR) + "/tests/browser";
  if (!std::filesystem::exists("/usr/bin/chromium") ||
      !std::filesystem::exists(browser_dir + "/node_modules/playwright-core"))
    GTEST_SKIP() << "Chromium or playwright-core missing (scripts/test.sh installs both)";
  RelayHome relay;  // its camera feeds channel 1
  const int second = relay.StartCamera(320);
  std::string channels = "1";
  for (int channel = 2; channel <= 16; ++channel) {
    relay.AddCamera(channel % 2 ? relay.CamPort() : second, channel);
    channels += "," + std::to_string(channel);
  }
  relay.StartServer();
  const char* shots = getenv("LUMOTRA_SCREENSHOTS");
  const std::string screenshot = std::string(shots ? shots : relay.Home().c_str()) + "/mosaic-16.png";
  const std::string out = relay.Home() + "/browser.out";
  Process node({"/usr/bin/env", "node", browser_dir + "/mosaic_page.mjs",
                "http://127.0.0.1:" + std::to_string(relay.Port()), "root", kRootPassword, channels, screenshot},
               {}, out);
  EXPECT_EQ(node.Wait(120s), 0) << ReadFile(out);
  std::cout << ReadFile(out);
  EXPECT_EQ(relay.StopServer(), 0) << relay.ServerOutput();
}

}  // namespace
}  // namespace lumotra::e2e
