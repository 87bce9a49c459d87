#include <gtest/gtest.h>

#include <tuple>

#include "http/server_fixture.h"

namespace lumotra::testing {
namespace {

class PtzEndpointTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Each event in the order the owner thread saw it.
    events_.OnChannelStart = [this](int n) { seen_.push_back("start " + std::to_string(n)); };
    events_.OnPTZCommand = [this](int ch, uint8_t cmd, int a1, int a2) {
      seen_.push_back("ptz " + std::to_string(ch) + " " + std::to_string(cmd) + " " +
                        std::to_string(a1) + " " + std::to_string(a2));
    };
  }
  std::vector<std::string> seen_;  // owner thread only
};

TEST_F(PtzEndpointTest, ParametersChooseOneCommandAfterTheChannelStart) {
  struct Case {
    const char* query;
    std::vector<std::string> events;
  } cases[] = {
      {"channel=3&move=left", {"start 3", "ptz 3 0 0 0"}},
      {"channel=3&move=downstop", {"start 3", "ptz 3 7 0 0"}},
      {"channel=3&move=home", {"start 3", "ptz 3 12 0 0"}},
      {"channel=3&move=center&x=120&y=-40", {"start 3", "ptz 3 13 120 -40"}},
      {"channel=3&move=left&zoom=tele", {"start 3", "ptz 3 0 0 0"}},  // move wins
      {"channel=3&preset=5&zoom=wide", {"start 3", "ptz 3 14 5 0"}},  // preset before zoom
      {"channel=3&zoom=widestop", {"start 3", "ptz 3 11 0 0"}},
      {"CHANNEL=4&MOVE=up", {"start 4", "ptz 4 4 0 0"}},  // names in any case
      {"channel=3&move=Left", {"start 3"}},                // values exactly
      {"channel=3&move=", {"start 3"}},
      {"channel=3&move=center", {"start 3"}},  // x does not parse: the error path
      {"channel=3&preset=five", {"start 3"}},
      {"channel=2000&move=left", {}},
      {"channel=0&move=left", {}},
      {"channel=x&move=left", {}},
  };
  for (const Case& c : cases) {
    seen_.clear();
    auto res = ParseResponse(Get(std::string("/ptz.cgi?") + c.query));
    EXPECT_EQ(res.status, 200) << c.query;
    EXPECT_EQ(res.body, "") << c.query;
    EXPECT_EQ(seen_, c.events) << c.query;
  }
  EXPECT_TRUE(log_->Contains("[HTTP Server] '' is not a valid integer value"));
  EXPECT_TRUE(log_->Contains("[HTTP Server] 'five' is not a valid integer value"));
}

// On the virtual clock, which stands still: stamped with the very moment.
TEST_F(PtzEndpointTest, RenewsTheChannelsLastAccess) {
  VirtualClock clock;
  server_->Channel(6)->SetLastAccess(WallTime{});
  Get("/ptz.cgi?channel=6&move=Left");
  EXPECT_EQ(server_->Channel(6)->LastAccess(), WallNow());
}

}  // namespace
}  // namespace lumotra::testing
