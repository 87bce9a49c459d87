// The snapshot and stream endpoints over loopback: wire format, pacing,
// stale and disabled channels, channel bounds, stopping with open streams.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "server_fixture.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

class VideoTest : public ServerTest {
 protected:
  // Opens a stream and reads its header block; -1 on failure.
  int OpenStream(const std::string& target, TParsedResponse* head, std::string* rest) {
    return testing::OpenStream(Port(), target, kRootPassword, head, rest);
  }
  // Counts the parts a stream delivers during `span`.
  int CountParts(const std::string& target, milliseconds span) {
    int port = Port();
    (void)port;
    return OffThread([&] {
      TParsedResponse head;
      std::string buf, frame;
      int fd = OpenStream(target, &head, &buf);
      if (fd < 0) return -1;
      int parts = 0;
      auto end = Clock::now() + span;
      while (Clock::now() < end && ReadPart(fd, buf, parts == 0, frame)) ++parts;
      ::close(fd);
      return parts;
    });
  }
};

TEST_F(VideoTest, StreamWireFormat) {
  const std::string big(20000, 'B'), small = "\xFF\xD8small\xFF\xD9";
  Deliver(1, big);
  int port = Port();
  (void)port;
  TParsedResponse head;
  std::string buf, frame;
  int fd = OffThread([&] { return OpenStream("/mjpeg?channel=1&fps=20", &head, &buf); });
  ASSERT_GE(fd, 0);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Type"), "multipart/x-mixed-replace; boundary=--myboundary");
  EXPECT_EQ(head.Header("Server"), "Stream Server");
  EXPECT_EQ(head.Header("Cache-control"), "no-cache");
  EXPECT_EQ(head.Header("Pragma"), "no-cache");
  EXPECT_EQ(head.Header("Connection"), "close");
  EXPECT_FALSE(head.Header("Expires").empty());
  EXPECT_EQ(head.Header("Content-Length"), "");
  EXPECT_EQ(started_, std::vector<int>{1});

  ASSERT_TRUE(OffThread([&] { return ReadPart(fd, buf, true, frame); }));  // no CR LF before the first
  EXPECT_EQ(frame, big);
  Deliver(1, small);  // a shorter frame after a longer one leaves nothing behind
  bool saw_small = OffThread([&] {
    for (int i = 0; i < 10; ++i) {
      if (!ReadPart(fd, buf, false, frame)) return false;
      if (frame == small) return true;
      if (frame != big) return false;
    }
    return false;
  });
  EXPECT_TRUE(saw_small);
  ::close(fd);
}

TEST_F(VideoTest, PartsArriveAtTheRequestedRate) {
  server_->Channel(2)->SetMaxFPS(10);
  struct Row {
    std::string target;
    double per_second;
  } rows[] = {
      {"/mjpeg?channel=1&fps=7", 7},
      {"/mjpeg?channel=1&fps=abc", 30},  // 100 capped to the channel's 30
      {"/mjpeg?channel=1&fps=0.5", 1},
      {"/mjpeg?channel=2&fps=250", 10},
  };
  for (const auto& r : rows) {
    Deliver(1, std::string(5000, 'j'));  // fresh frames for the whole count
    Deliver(2, std::string(5000, 'k'));
    int parts = CountParts(r.target, milliseconds(2500));
    double expected = r.per_second * 2.5 + 1;  // the first part goes out at once
    EXPECT_GE(parts, expected * 0.7) << r.target;  // a busy machine wakes sleepers late
    EXPECT_LE(parts, expected * 1.1 + 1) << r.target;
  }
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

TEST_F(VideoTest, DisabledChannelStreamsNothingButStillSnapshots) {
  Deliver(6, "frame6");
  server_->Channel(6)->SetActive(false);
  auto t0 = Clock::now();
  auto stream = ParseResponse(Get("/mjpeg?channel=6"));
  EXPECT_GE(Clock::now() - t0, milliseconds(480));
  EXPECT_EQ(stream.status, 200);
  EXPECT_EQ(stream.body, "");
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(ParseResponse(Get("/jpeg?channel=6")).body, "frame6");
}

TEST_F(VideoTest, StreamWithoutFrameGivesUpAndSnapshotWaitsForTheFirst) {
  auto t0 = Clock::now();
  auto stream = ParseResponse(Get("/mjpeg?channel=3"));
  EXPECT_GE(Clock::now() - t0, milliseconds(480));
  EXPECT_EQ(stream.body, "");
  EXPECT_EQ(started_, std::vector<int>{3});  // the cameras are asked to start all the same

  int port = Port();
  auto request = GetRequest("/jpeg?channel=3", "root", kRootPassword);
  t0 = Clock::now();
  auto answer = std::async(std::launch::async, [&] { return Exchange(port, request); });
  Serve(milliseconds(1200));
  Deliver(3, "late frame");
  loop_.ServeUntil([&] { return answer.wait_for(seconds(0)) == std::future_status::ready; });
  auto took = Clock::now() - t0;
  EXPECT_EQ(ParseResponse(answer.get()).body, "late frame");
  EXPECT_GE(took, milliseconds(1650));  // the poll that sees it is followed by one more wait
  EXPECT_LE(took, milliseconds(2600));
}

TEST_F(VideoTest, StreamEndsWhenTheChannelGoesStale) {
  Deliver(8, "last frame");
  auto t0 = Clock::now();
  int parts = CountParts("/mjpeg?channel=8&fps=2", seconds(20));
  auto took = Clock::now() - t0;
  EXPECT_GE(took, seconds(9));
  EXPECT_LE(took, seconds(13));
  EXPECT_GE(parts, 17);
}

TEST_F(VideoTest, ClientThatLeavesEndsItsStreamWithOneErrorLineAtMost) {
  Deliver(1, std::string(100000, 'f'));
  OffThread([&] {
    TParsedResponse head;
    std::string buf, frame;
    int fd = OpenStream("/mjpeg?channel=1&fps=50", &head, &buf);
    ReadPart(fd, buf, true, frame);
    ::close(fd);
    return 0;
  });
  auto deadline = Clock::now() + seconds(5);
  while (server_->ConnectionCount() > 0 && Clock::now() < deadline) Serve(milliseconds(20));
  EXPECT_EQ(server_->ConnectionCount(), 0);
  int errors = 0;
  for (const auto& line : log_->Lines()) errors += line.starts_with("[HTTP Server] ") && line.find("Started") == std::string::npos;
  EXPECT_LE(errors, 1);
}

TEST_F(VideoTest, StopWithFiftyOpenStreamsLeavesNothingBehind) {
  Deliver(1, std::string(30000, 's'));
  const int threads_before = CountThreads();
  const int fds_before = CountOpenFds();
  std::vector<int> fds = OffThread([&] {
    std::vector<int> out;
    for (int i = 0; i < 50; ++i) {
      TParsedResponse head;
      std::string buf;
      out.push_back(OpenStream("/mjpeg?channel=1&fps=5", &head, &buf));
    }
    return out;
  });
  for (int fd : fds) ASSERT_GE(fd, 0);
  EXPECT_EQ(server_->ConnectionCount(), 50);
  auto t0 = Clock::now();
  server_->SetActive(false);
  EXPECT_LT(Clock::now() - t0, seconds(10));
  EXPECT_EQ(server_->ConnectionCount(), 0);
  for (int fd : fds) {
    ReadToEnd(fd);  // ends: the server closed every stream
    ::close(fd);
  }
  server_->SetActive(true);  // the listener and its thread are back, nothing else
  EXPECT_EQ(CountThreads(), threads_before);
  EXPECT_EQ(CountOpenFds(), fds_before);
}

TEST_F(VideoTest, TemplateCountsOpenConnections) {
  WriteFile("www/count.html", "{sys_connections_count}");
  Deliver(1, "f");
  std::vector<int> fds = OffThread([&] {
    std::vector<int> out;
    for (int i = 0; i < 2; ++i) {
      TParsedResponse head;
      std::string buf;
      out.push_back(OpenStream("/mjpeg?channel=1&fps=1", &head, &buf));
    }
    return out;
  });
  EXPECT_EQ(ParseResponse(Get("/count.html")).body, "3\r\n");
  for (int fd : fds) ::close(fd);
}

// A restart queued for the owner thread while a stop serves it waits for
// the stop to end (a restart stops and starts this very server).
TEST_F(VideoTest, RestartArrivingDuringAStopRunsAfterIt) {
  Deliver(1, "f");
  int fd = OffThread([&] {
    TParsedResponse head;
    std::string buf;
    return OpenStream("/mjpeg?channel=1&fps=1", &head, &buf);
  });
  ASSERT_GE(fd, 0);
  bool in_stop = false, raised_in_stop = false;
  server_->OnRestart = [&] {
    ++restarts_;
    raised_in_stop = in_stop;
  };
  server_->RestartMessage();  // queued; the stop below serves the loop while it waits
  in_stop = true;
  server_->SetActive(false);
  in_stop = false;
  Serve(milliseconds(50));
  EXPECT_EQ(restarts_, 1);
  EXPECT_FALSE(raised_in_stop);
  ::close(fd);
}

// A real client decodes the stream: ffmpeg's multipart JPEG reader.
TEST_F(VideoTest, FfmpegDecodesTheStream) {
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
  for (int i = 0; run.wait_for(std::chrono::seconds(0)) != std::future_status::ready && i < 400; ++i) {
    Deliver(1, frames[i % 2]);  // alternate frames, as a camera would send new pictures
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
