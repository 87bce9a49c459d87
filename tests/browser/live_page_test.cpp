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

}  // namespace
}  // namespace lumotra::e2e
