// The snapshot and stream endpoints over loopback: wire format, pacing,
// stale and disabled channels, channel bounds, stopping with open streams.
// Pacing, staleness and pauses run on a virtual clock: the test moves time
// and sees each part and each pause at the moment it is due.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

#include "data/store_snapshot.h"
#include "http/server_fixture.h"
#include "http/video_endpoints.h"
#include "support/skip.h"
#include "support/wait.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

class VideoTest : public ServerTest {
 protected:
  // Opens a stream, serving the owner loop until its header block is in.
  HttpClient Stream(const std::string& target) {
    return OffThread([&] {
      HttpResponse head;
      return OpenStream(target, &head);
    });
  }
};

TEST_F(VideoTest, StreamWireFormat) {
  const std::string big(20000, 'B'), small = "\xFF\xD8small\xFF\xD9";
  Deliver(1, big);
  HttpResponse head;
  std::string frame;
  HttpClient stream = OffThread([&] { return OpenStream("/mjpeg?channel=1&fps=20", &head); });
  ASSERT_GE(stream.Fd(), 0);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Type"), "multipart/x-mixed-replace; boundary=myboundary");
  EXPECT_EQ(head.Header("Server"), "Stream Server");
  EXPECT_EQ(head.Header("Cache-control"), "no-cache");
  EXPECT_EQ(head.Header("Pragma"), "no-cache");
  EXPECT_EQ(head.Header("Connection"), "close");
  EXPECT_FALSE(head.Header("Expires").empty());
  EXPECT_EQ(head.Header("Content-Length"), "");
  EXPECT_EQ(started_, std::vector<int>{1});

  ASSERT_TRUE(OffThread([&] { return ReadPart(stream, true, frame); }));  // no CR LF before the first
  EXPECT_EQ(frame, big);
  Deliver(1, small);  // a shorter frame after a longer one leaves nothing behind
  bool saw_small = OffThread([&] {
    for (int i = 0; i < 10; ++i) {
      if (!ReadPart(stream, false, frame)) return false;
      if (frame == small) return true;
      if (frame != big) return false;
    }
    return false;
  });
  EXPECT_TRUE(saw_small);
}

TEST_F(VideoTest, SnapshotFormatAndBounds) {
  Deliver(4, "jpeg-data");
  auto snap = ParseResponse(Get("/jpeg?channel=4"));
  EXPECT_EQ(snap.status, 200);
  EXPECT_EQ(snap.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(snap.Header("Server"), "Stream Server");
  EXPECT_EQ(snap.Header("Cache-control"), "no-cache");
  EXPECT_EQ(snap.Header("Content-Length"), "9");
  EXPECT_EQ(snap.body, "jpeg-data");
  EXPECT_EQ(started_, std::vector<int>{4});
  EXPECT_GT(server_->Channel(4)->LastAccess(), WallTime{});

  started_.clear();
  for (std::string target : {"/jpeg?channel=0", "/jpeg?channel=1025", "/mjpeg?channel=0", "/mjpeg?channel=1025"}) {
    auto res = ParseResponse(Get(target));
    EXPECT_EQ(res.status, 200) << target;
    EXPECT_EQ(res.body, "") << target;
    EXPECT_EQ(res.Header("Content-Type"), "text/html") << target;
  }
  EXPECT_TRUE(started_.empty());
}

// Streams that cannot run answer an empty 200 after one 500 ms pause, and the
// client asks again later; a channel whose camera never delivers is given the
// first-frame wait (checked every 50 ms) before that pause.
TEST_F(VideoTest, StreamThatCannotRunAnswersEmptyAfterThePause) {
  server_->Channel(6)->SetActive(false);
  events_.OnCameraSamples = [] {
    return std::vector<TCameraSample>{{1, 7, nullptr}, {2, 9, nullptr}};
  };
  const std::vector<nanoseconds> wait(TVideoHandlers::kFirstFrameWait / milliseconds(50),
                                      milliseconds(50));
  struct Row {
    const char* target;
    std::vector<int> started;
    bool waits;
    const char* why;
  } rows[] = {
      {"/mjpeg?channel=6", {}, false, "disabled channel: no stream and no camera start"},
      {"/mjpeg?channel=3", {3}, false, "no camera: the cameras are asked to start, no wait"},
      {"/mjpeg?channel=7", {7}, true, "a camera that never delivers: the wait, then the pause"},
      {"/jpeg?channel=8", {8}, false, "snapshot without a camera: the pause alone"},
      {"/jpeg?channel=9",
       {9},
       true,
       "snapshot of a camera that never delivers: bounded by the wait"},
  };
  for (const Row& r : rows) {
    VirtualClock clock;
    started_.clear();
    Deliver(6, "frame6");  // fresh on this row's clock
    TimedAnswer a = GetOnClock(clock, r.target);
    EXPECT_EQ(a.response.status, 200) << r.why;
    EXPECT_EQ(a.response.body, "") << r.why;
    std::vector<nanoseconds> pauses = r.waits ? wait : std::vector<nanoseconds>{};
    pauses.push_back(milliseconds(500));
    EXPECT_EQ(a.pauses, pauses) << r.why;
    EXPECT_EQ(started_, r.started) << r.why;
  }
  Deliver(6, "frame6");
  EXPECT_EQ(ParseResponse(Get("/jpeg?channel=6")).body,
            "frame6");  // a disabled channel still snapshots
}

// A snapshot or stream of a channel whose camera is starting holds on until
// the first frame and then answers as usual: a player's first request gets
// video.
TEST_F(VideoTest, FirstOpenWaitsForTheFirstFrame) {
  events_.OnCameraSamples = [] {
    return std::vector<TCameraSample>{{1, 3, nullptr}, {2, 4, nullptr}};
  };
  const std::string frame = "late frame";
  for (const auto& [target, channel] :
       {std::pair{"/jpeg?channel=3", 3}, {"/mjpeg?channel=4&fps=5", 4}}) {
    VirtualClock clock;
    HttpClient client(Port());
    ASSERT_TRUE(client.Open(target, "root", kRootPassword));
    ASSERT_TRUE(ServeUntil([&] { return clock.Sleepers() == 1; })) << target;
    ASSERT_TRUE(clock.Advance(seconds(9)));
    EXPECT_FALSE(client.ReadMore(milliseconds(20))) << target << ": answered before the frame";
    Deliver(channel, frame);
    ASSERT_TRUE(clock.Advance(milliseconds(50)));
    ASSERT_TRUE(OffThread([&] { return client.ReadUntil(frame); })) << target;
    HttpResponse head = client.Response();
    EXPECT_EQ(head.status, 200) << target;
    EXPECT_NE(head.Header("Content-Type"), "text/html") << target;
  }
}

// A viewer that leaves in the middle of a part fails the write under way: its
// stream ends with exactly one error line, and its thread and descriptor go
// back while the server keeps running. (The frame is larger than both socket
// buffers together, so the write is under way whenever the viewer leaves.)
TEST_F(VideoTest, ViewerThatLeavesMidPartEndsItsStreamWithOneErrorLine) {
  Deliver(1, std::string(4 << 20, 'f'));
  const int threads_before = CountThreads();
  const int fds_before = CountOpenFds();
  for (int viewer = 0; viewer < 3; ++viewer) {
    HttpClient stream = Stream("/mjpeg?channel=1&fps=50");
    ASSERT_TRUE(stream.ReadUntil("Content-Length: ")) << "the first part did not begin";
  }  // each viewer leaves here
  EXPECT_TRUE(ServeUntil([&] { return server_->ConnectionCount() == 0; }));
  EXPECT_TRUE(Eventually([&] { return CountThreads() == threads_before && CountOpenFds() == fds_before; }))
      << CountThreads() << " threads (" << threads_before << " before), " << CountOpenFds() << " descriptors ("
      << fds_before << " before)";
  int errors = 0;
  for (const auto& line : log_->Lines())
    errors += line.starts_with("[HTTP Server] ") && line.find("Started") == std::string::npos;
  EXPECT_EQ(errors, 3);
}

// A snapshot client that leaves while its request waits for a first frame
// ends the wait at the next poll, and nothing of it stays behind.
TEST_F(VideoTest, SnapshotClientThatLeavesWhileWaitingLeavesNothingBehind) {
  VirtualClock clock;
  events_.OnCameraSamples = [] { return std::vector<TCameraSample>{{1, 5, nullptr}}; };
  const int threads_before = CountThreads();
  const int fds_before = CountOpenFds();
  HttpClient client(Port());
  ASSERT_TRUE(client.Open("/jpeg?channel=5", "root", kRootPassword));
  ASSERT_TRUE(ServeUntil([&] { return clock.Sleepers() == 1; }));
  client.Close();
  ASSERT_TRUE(clock.RunUntil([&] { return server_->ConnectionCount() == 0; }));
  EXPECT_TRUE(Eventually([&] { return CountThreads() == threads_before && CountOpenFds() == fds_before; }))
      << CountThreads() << " threads (" << threads_before << " before), " << CountOpenFds() << " descriptors ("
      << fds_before << " before)";
}

TEST_F(VideoTest, StopWithFiftyOpenStreamsLeavesNothingBehind) {
  Deliver(1, std::string(30000, 's'));
  const int threads_before = CountThreads();
  const int fds_before = CountOpenFds();
  std::vector<HttpClient> streams = OffThread([&] {
    std::vector<HttpClient> out;
    for (int i = 0; i < 50; ++i) {
      HttpResponse head;
      out.push_back(OpenStream("/mjpeg?channel=1&fps=5", &head));
    }
    return out;
  });
  for (const HttpClient& c : streams) ASSERT_GE(c.Fd(), 0);
  EXPECT_EQ(server_->ConnectionCount(), 50);
  server_->SetActive(false);
  EXPECT_EQ(server_->ConnectionCount(), 0);
  for (HttpClient& c : streams) {
    ASSERT_TRUE(c.ReadToEnd()) << "a stream the stop left open";
    c.Close();
  }
  server_->SetActive(true);  // the listener and its thread are back, nothing else
  EXPECT_EQ(CountThreads(), threads_before);
  EXPECT_EQ(CountOpenFds(), fds_before);
  // The stop itself ended them, quietly: a stream it missed would have ended
  // later by the progress limit, with its error line.
  for (const auto& line : log_->Lines())
    EXPECT_TRUE(!line.starts_with("[HTTP Server] ") || line.ends_with("Started") || line.ends_with("Stopped")) << line;
}

TEST_F(VideoTest, TemplateCountsOpenConnections) {
  WriteFile("www/count.html", "{sys_connections_count}");
  Deliver(1, "f");
  std::vector<HttpClient> streams;
  for (int i = 0; i < 2; ++i) streams.push_back(Stream("/mjpeg?channel=1&fps=1"));
  EXPECT_EQ(ParseResponse(Get("/count.html")).body, "3\r\n");
}

// A restart queued for the owner thread while a stop serves it waits for
// the stop to end (a restart stops and starts this very server).
TEST_F(VideoTest, RestartArrivingDuringAStopRunsAfterIt) {
  Deliver(1, "f");
  HttpClient stream = Stream("/mjpeg?channel=1&fps=1");
  ASSERT_GE(stream.Fd(), 0);
  bool in_stop = false, raised_in_stop = false;
  events_.OnRestart = [&](std::shared_ptr<const TStoreSnapshot>) {
    ++restarts_;
    raised_in_stop = in_stop;
  };
  server_->ChannelUse().RestartMessage(
      std::make_shared<TStoreSnapshot>());  // queued; the stop below serves the loop while it waits
  in_stop = true;
  server_->SetActive(false);
  in_stop = false;
  EXPECT_TRUE(ServeUntil([&] { return restarts_ > 0; }));
  EXPECT_EQ(restarts_, 1);
  EXPECT_FALSE(raised_in_stop);
}

// A real client decodes the stream: ffmpeg's multipart JPEG reader.
TEST_F(VideoTest, FfmpegDecodesTheStream) {
  LUMOTRA_SKIP_UNLESS(ProgramInstalled("ffmpeg"), "ffmpeg missing (scripts/install-deps.sh installs it)");
  for (int i = 0; i < 2; ++i) {
    std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=1 -ss " +
                      std::to_string(i) + " -frames:v 1 '" + home_ + "f" + std::to_string(i) + ".jpg'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  std::string frames[2];
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(home_ + "f" + std::to_string(i) + ".jpg", std::ios::binary);
    frames[i].assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(frames[i].size(), 100u);
  }
  Deliver(1, frames[0]);
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -f mpjpeg -i 'http://root:" +
                          std::string(kRootPassword) + "@127.0.0.1:" + std::to_string(Port()) +
                          "/mjpeg?channel=1&fps=25' -frames:v 20 -f framecrc - 2>&1";
  auto run = std::async(std::launch::async, [&] {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
  });
  // New pictures every 50 ms, as a camera sends them, until ffmpeg has its 20
  // (at most 400 of them: a guard against a hang).
  for (int i = 0; run.wait_for(seconds(0)) != std::future_status::ready && i < 400; ++i) {
    Deliver(1, frames[i % 2]);
    Serve(milliseconds(50));
  }
  std::string out = run.get();
  int decoded = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) decoded += !line.empty() && line[0] != '#';
  EXPECT_EQ(decoded, 20) << out;
}

}  // namespace
}  // namespace lumotra
