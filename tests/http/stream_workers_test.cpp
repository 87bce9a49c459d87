// The streaming workers through the real server and sockets: frames on
// arrival at the camera's rate, a stalled viewer beside a reading one, many
// streams leaving nothing behind, and the no-progress deadline.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "http/stream_workers.h"
#include "support/resources.h"
#include "support/wait.h"
#include "server_fixture.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// A test camera that numbers its frames: "frame <n>" padded to `size` bytes.
std::string NumberedFrame(int n, size_t size) {
  std::string f = "frame " + std::to_string(n) + " ";
  f.resize(std::max(size, f.size()), '.');
  return f;
}

int FrameNumber(const std::string& frame) { return std::atoi(frame.c_str() + 6); }

class StreamWorkersTest : public ServerTest {
 protected:
  // A camera on the owner loop: numbered frames into `channel` every
  // `period` on a fixed schedule (no drift), while `work` runs on another
  // thread; returns what `work` returned.
  template <class F>
  auto WithCamera(int channel, milliseconds period, size_t size, F work) -> decltype(work()) {
    auto future = std::async(std::launch::async, std::move(work));
    const auto start = Clock::now();
    for (int n = 1; future.wait_for(seconds(0)) != std::future_status::ready; ++n) {
      const auto due = start + n * period;
      loop_.ServeUntil([&] {
        return Clock::now() >= due || future.wait_for(seconds(0)) == std::future_status::ready;
      });
      Deliver(channel, NumberedFrame(n, size));
      std::lock_guard lock(mu_);
      delivered_.push_back(server_->Channel(channel)->FrameData());
    }
    return future.get();
  }
  // Opens a stream and reads its header block; closed on failure.
  HttpClient Open(const std::string& target, int rcvbuf = 0) {
    return testing::OpenStream(Port(), target, kRootPassword, nullptr, rcvbuf);
  }
  int LiveFrames() {
    std::lock_guard lock(mu_);
    int live = 0;
    for (const auto& w : delivered_) live += !w.expired();
    return live;
  }

  std::mutex mu_;
  std::vector<std::weak_ptr<const std::string>> delivered_;
};

// Reads `parts` parts; the frame numbers they carried.
std::vector<int> ReadNumbers(HttpClient& stream, int parts) {
  std::vector<int> numbers;
  std::string frame;
  for (int i = 0; i < parts && ReadPart(stream, i == 0, frame); ++i) numbers.push_back(FrameNumber(frame));
  return numbers;
}

TEST_F(StreamWorkersTest, StreamAtTheCameraRateGetsEveryFrameOnceInOrder) {
  Deliver(1, NumberedFrame(0, 2000));
  std::vector<int> numbers = WithCamera(1, milliseconds(200), 2000, [&] {
    HttpClient stream = Open("/mjpeg?channel=1&fps=5");
    return ReadNumbers(stream, 15);
  });
  ASSERT_EQ(numbers.size(), 15u);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "part " << i;
}

TEST_F(StreamWorkersTest, StalledViewerLeavesTheReaderAloneAndHoldsOneFrame) {
  Deliver(2, NumberedFrame(0, 60000));
  HttpClient stalled = OffThread([&] { return Open("/mjpeg?channel=2&fps=10", 4096); });
  ASSERT_GE(stalled.Fd(), 0);
  std::vector<int> numbers = WithCamera(2, milliseconds(100), 60000, [&] {
    HttpClient stream = Open("/mjpeg?channel=2&fps=10");
    return ReadNumbers(stream, 20);
  });
  ASSERT_EQ(numbers.size(), 20u);
  int repeated = 0, skipped = 0;
  for (size_t i = 2; i < numbers.size(); ++i) {
    repeated += numbers[i] == numbers[i - 1];
    skipped += std::max(0, numbers[i] - numbers[i - 1] - 1);
  }
  EXPECT_LE(repeated + skipped, 2);  // a busy machine may delay one delivery
  // The stalled viewer's part in flight and the channel's newest frame; every
  // frame delivered since the viewer stalled is let go.
  EXPECT_TRUE(ServeUntil([&] { return LiveFrames() <= 2; }))
      << LiveFrames() << " frames still held";
  stalled.Close();
}

TEST_F(StreamWorkersTest, FiveHundredStreamsLeaveWorkersThreadsAndDescriptorsAsTheyWere) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
  ::setrlimit(RLIMIT_NOFILE, &limit);
  Deliver(3, std::string(10000, 'x'));
  const int workers = server_->StreamWorkers().Threads();
  // The workers name themselves when they start.
  std::vector<pid_t> named;
  EXPECT_TRUE(Eventually([&] { return static_cast<int>((named = ThreadsNamed("lumotra-stream")).size()) == workers; }))
      << named.size() << " of " << workers;
  for (pid_t tid : named) EXPECT_EQ(sched_getscheduler(tid), SCHED_BATCH) << "worker " << tid;
  const int threads = CountThreads();
  const int fds = CountOpenFds();
  for (int batch = 0; batch < 5; ++batch) {
    std::vector<HttpClient> open = OffThread([&] {
      std::vector<HttpClient> out;
      for (int i = 0; i < 100; ++i) out.push_back(Open("/mjpeg?channel=3&fps=5"));
      return out;
    });
    for (const HttpClient& c : open) ASSERT_GE(c.Fd(), 0);
    EXPECT_TRUE(ServeUntil([&] { return server_->StreamWorkers().Streams() == 100; }));
    EXPECT_EQ(server_->ConnectionCount(), 100);
    for (HttpClient& c : open) c.Close();
    // A closed stream leaves the worker at the end of its pass.
    EXPECT_TRUE(ServeUntil([&] { return server_->ConnectionCount() == 0 && server_->StreamWorkers().Streams() == 0; }));
  }
  EXPECT_EQ(server_->StreamWorkers().Threads(), workers);
  // Connection threads that handed on end once idle and are joined.
  EXPECT_TRUE(ServeUntil([&] { return CountThreads() == threads; })) << CountThreads() << " threads, " << threads << " before";
  EXPECT_EQ(CountOpenFds(), fds);
}

TEST_F(StreamWorkersTest, HeadRequestForAStreamEndsWithItsHeader) {
  Deliver(4, "frame");
  const int port = Port();
  const std::string request = GetRequest("/mjpeg?channel=4", "root", kRootPassword, "HEAD");
  HttpClient client(port);
  const bool ended = OffThread([&] { return client.Connect() && client.Send(request) && client.ReadToEnd(); });
  EXPECT_TRUE(ended) << "the server ends the answer after the header";
  const HttpResponse answer = client.Response();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("Content-Type"), "multipart/x-mixed-replace; boundary=myboundary");
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(server_->StreamWorkers().Streams(), 0);
}

// A handed socket over a socket pair, with a short progress limit.
class PairSocket : public THandedSocket {
 public:
  PairSocket(int fd, std::atomic<int>* closes) : fd_(fd), closes_(closes) {}
  ~PairSocket() override { Close(); }
  int Fd() const override { return fd_; }
  bool Stopping() const override { return false; }
  std::chrono::milliseconds SendProgressLimit() const override { return milliseconds(300); }
  void Close() override {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ++*closes_;
  }

 private:
  int fd_;
  std::atomic<int>* closes_;
};

TEST(StreamWorkers, ViewerThatStopsReadingEndsAfterTheProgressLimitWithOneErrorLine) {
  std::mutex mu;
  std::vector<std::string> errors;
  TStreamWorkers workers(1, [&](const std::string& m) {
    std::lock_guard lock(mu);
    errors.push_back(m);
  });
  TChannel channel;
  {
    ChannelLock lock(channel);
    const std::string frame(200000, 'f');
    channel.StoreFrame(frame.data(), static_cast<int>(frame.size()));
  }
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::atomic<int> closes{0};
  TStreamHandOver h;
  h.socket = std::make_unique<PairSocket>(pair[0], &closes);
  h.channel = &channel;
  h.channel_number = 1;
  h.fps = 25;
  h.first_seq = channel.FrameSeq();
  h.first_arrival_us = channel.FrameTicks();
  h.first_sent_us = MonotonicMicros();
  const auto t0 = Clock::now();
  workers.Adopt(std::move(h));
  EXPECT_TRUE(Eventually([&] { return closes > 0; }));
  // A lower bound only, which no load can break: the limit, then the pause
  // before the close.
  EXPECT_GE(Clock::now() - t0, milliseconds(300 + 500));
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(Eventually([&] { return workers.Streams() == 0; }));  // gone at the end of the worker's pass
  std::lock_guard lock(mu);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Client stopped reading: no send progress for 0 s");
  ::close(pair[1]);
}

}  // namespace
}  // namespace lumotra
