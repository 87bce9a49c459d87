// The metrics page of the real executable: camera and channel counters fed
// by the demo camera, and scrapes while the restart action runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "e2e_support.h"
#include "support/wait.h"
#include "http/metrics_text.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;
using Samples = std::map<std::string, double>;

class MetricsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override { relay_.StartServer(); }
  void TearDown() override { EXPECT_EQ(relay_.StopServer(), 0) << relay_.ServerOutput(); }

  // 200 and a page a scraper reads, or nothing (with the status in `status`).
  std::optional<Samples> Scrape(int* status = nullptr) {
    HttpResponse r = HttpGet(relay_.Port(), "/metrics", "root", kRootPassword);
    if (status) *status = r.status;
    if (r.status != 200) return std::nullopt;
    return testing::ParseMetrics(r.body);
  }
  static double At(const Samples& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? -1 : it->second;
  }
  RelayHome relay_;
};

TEST_F(MetricsE2ETest, CameraAndChannelCountersFollowTheDemoCamera) {
  ASSERT_GE(relay_.StreamParts("/mjpeg?channel=1&fps=25", 10).size(), 10u);
  // A part is counted once its write is done, which may be just after the
  // viewer has it: scrape until the count has caught up.
  std::optional<Samples> m;
  EXPECT_TRUE(testing::Eventually([&] {
    m = Scrape();
    return m && At(*m, "lumotra_channel_parts_sent_total{channel=\"1\"}") >= 10;
  }));
  ASSERT_TRUE(m);
  const std::string cam = "{camera=\"1\",channel=\"1\"}";
  EXPECT_GE(At(*m, "lumotra_camera_connects_total" + cam), 1);
  EXPECT_GT(At(*m, "lumotra_camera_bytes_received_total" + cam), 10000);
  EXPECT_EQ(At(*m, "lumotra_channel_cameras_running{channel=\"1\"}"), 1);
  EXPECT_GE(At(*m, "lumotra_channel_frames_received_total{channel=\"1\"}"), 10);
  EXPECT_GE(At(*m, "lumotra_channel_parts_sent_total{channel=\"1\"}"), 10);
  EXPECT_LT(At(*m, "lumotra_channel_frame_age_seconds{channel=\"1\"}"), 5);
  EXPECT_GT(At(*m, "process_threads"), 3);
  // The viewer has left: its stream ends at the next part it cannot send.
  EXPECT_TRUE(testing::Eventually([&] {
    m = Scrape();
    return m && At(*m, "lumotra_channel_viewers{channel=\"1\"}") == 0;
  }));
}

// How one scrape ended, told apart by the scraper as a monitoring system
// sees it: no listener (the connection refused), an answer in full, a
// connection closed before or during the answer, or no end at all.
enum class ScrapeEnd { kAnswered, kNoListener, kCut, kHung, kOther };

// No answer and no close within this long is a hang: a scrape is answered
// in a few milliseconds, and a stopping server closes its connections.
constexpr auto kHangLimit = 15s;

ScrapeEnd ScrapeOnce(int port) {
  testing::HttpClient client(port);
  if (!client.Connect()) return ScrapeEnd::kNoListener;
  if (!client.Send(testing::GetRequest("/metrics", "root", kRootPassword))) return ScrapeEnd::kCut;
  if (!client.ReadToEnd(kHangLimit)) return ScrapeEnd::kHung;
  const HttpResponse r = client.Response();
  const auto samples = testing::ParseMetrics(r.body);
  if (r.status == 200 && samples && samples->count("lumotra_open_connections"))
    return ScrapeEnd::kAnswered;
  return r.status == 200 || r.status == 0 ? ScrapeEnd::kCut : ScrapeEnd::kOther;
}

// A scrape during a restart is answered in full, or finds no listener while
// the server is stopped (or, when the stop closes its connection, gets a cut
// answer or none); it never hangs, and the server comes back.
TEST_F(MetricsE2ETest, ScrapesDuringRestartsAnswerOrFindNoListener) {
  ASSERT_GE(relay_.StreamParts("/mjpeg?channel=1&fps=25", 2).size(), 2u);
  std::atomic<bool> done{false};
  std::atomic<int> answered{0}, no_listener{0}, cut{0}, hung{0}, other{0};
  std::thread scraper([&] {
    for (int i = 0; i < 5000 && !done; ++i) {  // bounded in count and by the restarts below
      switch (ScrapeOnce(relay_.Port())) {
        case ScrapeEnd::kAnswered:
          ++answered;
          break;
        case ScrapeEnd::kNoListener:
          ++no_listener;
          std::this_thread::sleep_for(5ms);  // the scraper's pace while the server is away
          break;
        case ScrapeEnd::kCut:
          ++cut;
          break;
        case ScrapeEnd::kHung:
          ++hung;
          break;
        case ScrapeEnd::kOther:
          ++other;
          break;
      }
    }
  });
  for (int r = 0; r < 3; ++r) {
    ASSERT_TRUE(relay_.Restart()) << "the server did not come back";
    ASSERT_EQ(HttpGet(relay_.Port(), "/log.cgi", "root", kRootPassword).status, 200);
  }
  done = true;
  scraper.join();
  EXPECT_GT(answered, 0);
  EXPECT_EQ(hung, 0) << "a scrape was connected but neither answered nor closed within "
                     << kHangLimit.count() << " s";
  EXPECT_EQ(other, 0) << "a scrape got an answer that was neither the page nor a cut one";
  RecordProperty("scrapes_answered", answered.load());
  RecordProperty("scrapes_without_listener", no_listener.load());
  RecordProperty("scrapes_cut", cut.load());
  std::printf("scrapes during 3 restarts: %d answered, %d without listener, %d cut, %d hung\n",
              answered.load(), no_listener.load(), cut.load(), hung.load());
  auto m = Scrape();
  ASSERT_TRUE(m) << "the page after the restarts";
}

}  // namespace
}  // namespace lumotra::e2e
