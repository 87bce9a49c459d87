// The metrics page: its exact text from a snapshot, who may read it, and its
// counters moving with real viewers through the in-process server.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "data/record_ops.h"
#include "data/records.h"
#include "data/user_manager.h"
#include "http/metrics_format.h"
#include "http/handler_groups.h"
#include "http/url_table.h"
#include "metrics_text.h"
#include "server_fixture.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;
using namespace std::chrono_literals;

// The HELP and TYPE lines every page carries, in order, with `samples[i]`
// after family i.
std::string Page(const std::vector<std::string>& samples) {
  static const char* kFamilies[][3] = {
      {"lumotra_open_connections", "gauge", "HTTP connections open now."},
      {"lumotra_refused_connections_total", "counter", "Connections refused because a connection limit was reached."},
      {"lumotra_failed_logins_total", "counter",
       "Requests refused because their credentials named no user or a wrong password."},
      {"process_resident_memory_bytes", "gauge", "Resident memory size in bytes."},
      {"process_threads", "gauge", "Threads of the process."},
      {"lumotra_channel_viewers", "gauge", "MJPEG streams of the channel open now."},
      {"lumotra_channel_parts_sent_total", "counter", "MJPEG parts sent to viewers."},
      {"lumotra_channel_bytes_sent_total", "counter", "Bytes of MJPEG parts (headers and frames) sent to viewers."},
      {"lumotra_channel_frames_received_total", "counter", "Frames the channel's cameras delivered."},
      {"lumotra_channel_frame_age_seconds", "gauge", "Age of the channel's latest frame."},
      {"lumotra_channel_cameras_running", "gauge", "1 while a camera of the channel is started, else 0."},
      {"lumotra_camera_connects_total", "counter", "Connections made to the camera."},
      {"lumotra_camera_reconnects_total", "counter",
       "Connections made to the camera after an earlier one ended, since it was started."},
      {"lumotra_camera_failures_total", "counter", "Failed connection attempts and ended connections, by kind."},
      {"lumotra_camera_bytes_received_total", "counter", "Bytes received from the camera."},
  };
  std::string page;
  for (size_t i = 0; i < std::size(kFamilies); ++i) {
    page += std::string("# HELP ") + kFamilies[i][0] + " " + kFamilies[i][2] + "\n";
    page += std::string("# TYPE ") + kFamilies[i][0] + " " + kFamilies[i][1] + "\n";
    page += samples.at(i);
  }
  return page;
}

TEST(MetricsFormat, WritesEveryFamilyAndItsSamplesExactly) {
  TMetricsSnapshot full;
  full.server = {3, 2, 1, 1048576, 7};
  full.channels = {{1, 2, 10, 5000, 4, 0.25, true}, {7, 0, 0, 0, 0, std::nullopt, true}};
  full.cameras = {{1, 1, 3, 2, 999, {1, 0, 2, 0, 1, 0}}};
  const std::string cam = "{camera=\"1\",channel=\"1\"";
  struct Case {
    const char* name;
    TMetricsSnapshot snapshot;
    std::string expected;
  } cases[] = {
      {"nothing used, process facts unreadable", {}, Page({"lumotra_open_connections 0\n",
                                                         "lumotra_refused_connections_total 0\n",
                                                         "lumotra_failed_logins_total 0\n", "", "", "", "", "", "", "",
                                                         "", "", "", "", ""})},
      {"a channel with viewers, one running without a frame, a camera", full,
       Page({"lumotra_open_connections 3\n", "lumotra_refused_connections_total 2\n",
             "lumotra_failed_logins_total 1\n", "process_resident_memory_bytes 1048576\n", "process_threads 7\n",
             "lumotra_channel_viewers{channel=\"1\"} 2\nlumotra_channel_viewers{channel=\"7\"} 0\n",
             "lumotra_channel_parts_sent_total{channel=\"1\"} 10\nlumotra_channel_parts_sent_total{channel=\"7\"} 0\n",
             "lumotra_channel_bytes_sent_total{channel=\"1\"} 5000\nlumotra_channel_bytes_sent_total{channel=\"7\"} 0\n",
             "lumotra_channel_frames_received_total{channel=\"1\"} 4\n"
             "lumotra_channel_frames_received_total{channel=\"7\"} 0\n",
             "lumotra_channel_frame_age_seconds{channel=\"1\"} 0.25\n",
             "lumotra_channel_cameras_running{channel=\"1\"} 1\nlumotra_channel_cameras_running{channel=\"7\"} 1\n",
             "lumotra_camera_connects_total" + cam + "} 3\n", "lumotra_camera_reconnects_total" + cam + "} 2\n",
             "lumotra_camera_failures_total" + cam + ",kind=\"connect\"} 1\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"send\"} 0\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"bad_answer\"} 2\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"timeout\"} 0\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"closed\"} 1\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"error\"} 0\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"name_not_found\"} 0\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"unauthorized\"} 0\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"forbidden\"} 0\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"not_found\"} 0\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"server_error\"} 0\n" +
                 "lumotra_camera_failures_total" + cam + ",kind=\"http_status\"} 0\n",
             "lumotra_camera_bytes_received_total" + cam + "} 999\n"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = FormatMetrics(c.snapshot);
    EXPECT_EQ(text, c.expected);
    EXPECT_TRUE(ParseMetrics(text).has_value());
  }
}

TEST(MetricsFormat, TheMetricsRouteIsForAdministrators) {
  EXPECT_EQ(RouteFor("/metrics", "/jpeg", "/mjpeg"), THandler(&TMetricsHandler::HandleMetrics));
  EXPECT_TRUE(IsAdminDocument("/metrics"));
  EXPECT_TRUE(IsAdminDocument("/metrics/x"));
  EXPECT_FALSE(IsAdminDocument("/metric"));
}

class MetricsTest : public ServerTest {
 protected:
  // One scrape as `user`; the samples, or nothing when the answer is not a
  // 200 with a page a scraper can read.
  std::optional<std::map<std::string, double>> Scrape(std::string_view user = "root",
                                                      std::string_view password = kRootPassword) {
    const int port = Port();
    HttpResponse res = ParseResponse(
        OffThread([&] { return Exchange(port, GetRequest("/metrics", user, password)); }));
    last_status_ = res.status;
    if (res.status != 200) return std::nullopt;
    EXPECT_EQ(res.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    return ParseMetrics(res.body);
  }
  double Value(const std::map<std::string, double>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? -1 : it->second;
  }
  // An open stream of `channel` with its header and first part read; closed on failure.
  HttpClient OpenViewer(int channel) {
    return OffThread([&] {
      HttpResponse head;
      HttpClient stream = OpenStream("/mjpeg?channel=" + std::to_string(channel) + "&fps=25", &head);
      std::string frame;
      if (stream.Fd() >= 0 && !ReadPart(stream, true, frame)) stream.Close();
      return stream;
    });
  }
  // Scrapes until `key` reads `want` (bounded: about 5 s).
  bool ScrapeUntil(const std::string& key, double want) {
    for (int i = 0; i < 50; ++i) {
      auto m = Scrape();
      if (m && Value(*m, key) == want) return true;
      Serve(100ms);
    }
    return false;
  }
  int last_status_ = 0;
};

TEST_F(MetricsTest, OnlyAnAdministratorReadsItAndWrongPasswordsAreCounted) {
  ASSERT_TRUE(AddUserInfo({0, "viewer", "pw", 999}));
  ASSERT_TRUE(AddUserInfo({0, "boss", "pw", 1000}));
  server_->Users().LoadUsers();
  struct Case {
    const char* user;
    const char* password;
    int status;
  } cases[] = {{"", "", 401}, {"viewer", "pw", 401}, {"root", "wrong", 401}, {"nobody", "pw", 401},
               {"boss", "pw", 200}, {"root", kRootPassword, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ":" + c.password);
    Scrape(c.user, c.password);
    EXPECT_EQ(last_status_, c.status);
  }
  server_->CountRefusedConnection();  // as a connection limit does
  auto m = Scrape();
  ASSERT_TRUE(m);
  // The two wrong logins; neither the request without credentials nor the
  // viewer who is no administrator is one.
  EXPECT_EQ(Value(*m, "lumotra_failed_logins_total"), 2);
  EXPECT_EQ(Value(*m, "lumotra_refused_connections_total"), 1);
  EXPECT_GE(Value(*m, "lumotra_open_connections"), 1);  // this scrape
  EXPECT_GT(Value(*m, "process_resident_memory_bytes"), 1 << 20);
  EXPECT_GE(Value(*m, "process_threads"), 2);
}

TEST_F(MetricsTest, ChannelCountersMoveAsViewersComeAndGo) {
  const std::string frame = "\xFF\xD8metrics frame\xFF\xD9";
  Deliver(3, frame);
  auto m = Scrape();
  ASSERT_TRUE(m);
  EXPECT_EQ(Value(*m, "lumotra_channel_frames_received_total{channel=\"3\"}"), 1);
  EXPECT_EQ(Value(*m, "lumotra_channel_viewers{channel=\"3\"}"), 0);
  EXPECT_GE(Value(*m, "lumotra_channel_frame_age_seconds{channel=\"3\"}"), 0);
  EXPECT_LT(Value(*m, "lumotra_channel_frame_age_seconds{channel=\"3\"}"), 10);
  EXPECT_EQ(Value(*m, "lumotra_channel_cameras_running{channel=\"3\"}"), 0);  // no camera manager here
  EXPECT_EQ(m->count("lumotra_channel_viewers{channel=\"4\"}"), 0u);  // never used: not listed

  HttpClient a = OpenViewer(3), b = OpenViewer(3);
  ASSERT_GE(a.Fd(), 0);
  ASSERT_GE(b.Fd(), 0);
  EXPECT_TRUE(ScrapeUntil("lumotra_channel_viewers{channel=\"3\"}", 2));
  for (int i = 0; i < 10; ++i) {  // a camera at 25 frames per second
    Deliver(3, frame);
    Serve(40ms);
  }
  m = Scrape();
  ASSERT_TRUE(m);
  const double parts = Value(*m, "lumotra_channel_parts_sent_total{channel=\"3\"}");
  const double bytes = Value(*m, "lumotra_channel_bytes_sent_total{channel=\"3\"}");
  EXPECT_GE(parts, 4);
  EXPECT_GE(bytes, parts * frame.size());
  EXPECT_EQ(Value(*m, "lumotra_channel_frames_received_total{channel=\"3\"}"), 11);

  a.Close();
  EXPECT_TRUE(ScrapeUntil("lumotra_channel_viewers{channel=\"3\"}", 1));
  b.Close();
  EXPECT_TRUE(ScrapeUntil("lumotra_channel_viewers{channel=\"3\"}", 0));
  m = Scrape();
  ASSERT_TRUE(m);
  EXPECT_GE(Value(*m, "lumotra_channel_parts_sent_total{channel=\"3\"}"), parts);  // counters never go back
}

}  // namespace
}  // namespace lumotra
