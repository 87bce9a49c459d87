// The input thread against cameras that answer as real ones do: Digest
// authentication, redirects, IPv6, one picture per connection, images with
// thumbnails, the 2 MiB cap at its edge, and what the log says about them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "base/log.h"
#include "camera/answer_reader.h"
#include "camera/camera_input.h"
#include "camera/camera_pull.h"
#include "camera/fake_camera.h"
#include "camera/jpeg_test_data.h"
#include "support/virtual_clock.h"
#include "support/wait.h"
#include "text/md5.h"
#include "text/sha256.h"

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeCamera;
using testing::Frames;
using testing::MultipartHead;
using testing::MultipartPart;
using testing::PullCamera;
using testing::StructuredJpeg;
using testing::VirtualClock;

// The application log's lines while a test runs.
class LogLines {
 public:
  LogLines() {
    Lines().clear();
    SetLogSink(&Keep);
  }
  ~LogLines() { SetLogSink(nullptr); }
  std::vector<std::string> Get() {
    std::lock_guard lock(Mu());
    return Lines();
  }

 private:
  static std::mutex& Mu() {
    static std::mutex mu;
    return mu;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Keep(int level, std::string_view line) {
    std::lock_guard lock(Mu());
    Lines().push_back((level >= log_level::kWarn ? "WARN " : "INFO ") + std::string(line));
  }
};

std::string Header(const std::string& request, const std::string& name) {
  std::smatch m;
  if (std::regex_search(request, m,
                        std::regex("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase)))
    return m[1];
  return {};
}

std::string Hex(const uint8_t* d, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", d[i]);
    out += two;
  }
  return out;
}

// A camera that asks for Digest with one algorithm: a request without a right
// answer for its current nonce gets a 401 (stale=true when it answered an
// older nonce correctly); a right one gets `frames` images, then the camera
// closes and retires the nonce, so the next connection meets a stale one.
class DigestCamera {
 public:
  DigestCamera(std::string algorithm, std::string password, int frames = 3)
      : algorithm_(std::move(algorithm)),
        password_(std::move(password)),
        frames_(frames),
        camera_([this](int fd, FakeCamera& c) { Serve(fd, c); }) {}
  int Port() const { return camera_.Port(); }
  std::vector<std::string> Requests() { return camera_.Requests(); }
  int Stale() const { return stale_; }

 private:
  std::string H(const std::string& text) const {
    if (algorithm_ == "SHA-256") {
      const auto d = Sha256(text);
      return Hex(d.data(), d.size());
    }
    const auto d = Md5(text);
    return Hex(d.data(), d.size());
  }
  std::map<std::string, std::string> Params(const std::string& value) const {
    std::map<std::string, std::string> out;
    const std::regex param("([a-z]+)=(\"([^\"]*)\"|[^, ]*)");
    for (auto it = std::sregex_iterator(value.begin(), value.end(), param);
         it != std::sregex_iterator(); ++it)
      out[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
    return out;
  }
  bool Valid(const std::map<std::string, std::string>& p, const std::string& nonce) const {
    if (p.count("nonce") == 0 || p.at("nonce") != nonce || p.count("response") == 0) return false;
    const std::string ha1 = H(p.at("username") + ":cam:" + password_);
    const std::string ha2 = H("GET:" + p.at("uri"));
    return p.at("response") ==
               H(ha1 + ":" + nonce + ":" + p.at("nc") + ":" + p.at("cnonce") + ":auth:" + ha2) &&
           p.at("algorithm") == algorithm_ && p.at("qop") == "auth" && p.at("opaque") == "op";
  }
  void Serve(int fd, FakeCamera& c) {
    const std::string request = c.Requests().back();
    const std::string auth = Header(request, "Authorization");
    const auto p = Params(auth);
    const std::string nonce = "nonce" + std::to_string(generation_);
    if (auth.rfind("Digest ", 0) != 0 || !Valid(p, nonce)) {
      const bool stale = auth.rfind("Digest ", 0) == 0 && generation_ > 0 &&
                         Valid(p, "nonce" + std::to_string(generation_ - 1));
      if (stale) ++stale_;
      // Also an algorithm the relay cannot answer, listed first.
      FakeCamera::SendAll(
          fd,
          "HTTP/1.1 401 Unauthorized\r\n"
          "WWW-Authenticate: Digest realm=\"cam\", nonce=\"x\", algorithm=SHA-512-256, "
          "qop=\"auth\"\r\n"
          "WWW-Authenticate: Digest realm=\"cam\", qop=\"auth,auth-int\", algorithm=" +
              algorithm_ + ", nonce=\"" + nonce + "\", opaque=\"op\"" +
              (stale ? ", stale=true" : "") + "\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    std::string answer = MultipartHead();
    for (int i = 0; i < frames_; ++i)
      answer += MultipartPart(StructuredJpeg("digest" + std::to_string(i)));
    FakeCamera::SendAll(fd, answer);
    ++generation_;  // this nonce is used up: the next connection finds it stale
  }

  const std::string algorithm_, password_;
  const int frames_;
  std::atomic<int> generation_{0}, stale_{0};
  FakeCamera camera_;  // last: its threads use the fields above
};

TEST(CameraAnswers, DigestOfBothAlgorithmsWithAStaleNonceAndNoBasicAfterTheChallenge) {
  for (const char* algorithm : {"MD5", "SHA-256"}) {
    SCOPED_TRACE(algorithm);
    DigestCamera camera(algorithm, "s3cret");
    Frames frames;
    TCameraCounters counters;
    auto input = PullCamera(frames.Sink(), "127.0.0.1", camera.Port(), "/video", "admin", "s3cret",
                            2s, &counters);
    ASSERT_TRUE(Eventually([&] { return camera.Stale() >= 2 && frames.Count() >= 3; }));
    input.reset();
    const std::vector<std::string> requests = camera.Requests();
    EXPECT_EQ(Header(requests[0], "Authorization").rfind("Basic ", 0), 0u)
        << "Basic stays the first request";
    for (size_t i = 1; i < requests.size(); ++i)
      EXPECT_EQ(Header(requests[i], "Authorization").rfind("Digest username=\"admin\"", 0), 0u)
          << requests[i];
    for (const std::string& f : frames.Copy()) EXPECT_EQ(f.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(counters.Failures(TCameraFailure::kUnauthorized), 0u)
        << "a stale nonce is no failure";
  }
}

TEST(CameraAnswers, AWrongPasswordGivesOneWarningWithTheSchemeAndNeverThePassword) {
  LogLines log;
  DigestCamera camera("MD5", "right");
  Frames frames;
  TCameraCounters counters;
  auto input = PullCamera(frames.Sink(), "127.0.0.1", camera.Port(), "/video", "admin",
                          "wrong-pass", 2s, &counters, nullptr, "Camera under test");
  ASSERT_TRUE(Eventually([&] { return counters.Failures(TCameraFailure::kUnauthorized) >= 3; }));
  input.reset();
  EXPECT_EQ(log.Get(), std::vector<std::string>{
                           "WARN Camera under test: not delivering pictures: HTTP 401 (Digest)"});
  const TCameraHealthView health = counters.health.Get();
  EXPECT_EQ(health.state, TCameraState::kFailing);
  EXPECT_EQ(health.http_status, 401);
  EXPECT_EQ(health.auth_scheme, "Digest");
  const std::vector<std::string> requests = camera.Requests();
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(Header(requests[i], "Authorization").rfind("Digest ", 0), 0u);
    EXPECT_EQ(requests[i].find("wrong-pass"), std::string::npos);
  }
  EXPECT_EQ(frames.Count(), 0u);
}

// A camera whose path /hopN redirects to /hop(N-1) until /hop0, which streams.
FakeCamera::Behaviour Redirecting(std::atomic<int>& port) {
  return [&port](int fd, FakeCamera& c) {
    const std::string request = c.Requests().back();
    std::smatch m;
    std::regex_search(request, m, std::regex("GET /hop(\\d+)"));
    const int n = std::stoi(m[1]);
    if (n == 0) {
      FakeCamera::SendAll(fd, MultipartHead() + MultipartPart(StructuredJpeg("arrived")));
      return c.Stall(fd);
    }
    const std::string next = "/hop" + std::to_string(n - 1);
    // Absolute and relative locations, with the statuses cameras use.
    const std::string location =
        n % 2 ? "http://127.0.0.1:" + std::to_string(port.load()) + next : next;
    const char* status[] = {"", "301 Moved Permanently", "302 Found", "307 Temporary Redirect",
                            "308 Permanent Redirect"};
    FakeCamera::SendAll(fd, std::string("HTTP/1.1 ") + status[std::min(n, 4)] +
                                "\r\nLocation: " + location + "\r\n\r\n");
  };
}

TEST(CameraAnswers, RedirectsAreFollowedUpToThree) {
  std::atomic<int> port{0};
  FakeCamera camera(Redirecting(port));
  port = camera.Port();
  {
    Frames frames;
    auto input = PullCamera(frames.Sink(), "127.0.0.1", port, "/hop3", "", "", 300ms);
    ASSERT_TRUE(Eventually([&] { return frames.Count() >= 1; }));
    EXPECT_EQ(frames.Copy()[0], StructuredJpeg("arrived"));
  }
  Frames frames;
  TCameraCounters counters;
  auto input = PullCamera(frames.Sink(), "127.0.0.1", port, "/hop4", "", "", 2s, &counters);
  ASSERT_TRUE(Eventually([&] { return counters.Failures(TCameraFailure::kHttpStatus) >= 2; }));
  input.reset();
  EXPECT_EQ(frames.Count(), 0u);
  EXPECT_EQ(counters.connects.Get(), 4 * counters.Failures(TCameraFailure::kHttpStatus))
      << "four hops per attempt";
}

TEST(CameraAnswers, ACameraOnIPv6LoopbackWrittenWithOrWithoutBrackets) {
  FakeCamera camera(
      [](int fd, FakeCamera& c) {
        FakeCamera::SendAll(fd, MultipartHead() + MultipartPart(StructuredJpeg("six")));
        c.Stall(fd);
      },
      0, true);
  for (const char* host : {"[::1]", "::1"}) {
    Frames frames;
    auto input = PullCamera(frames.Sink(), host, camera.Port(), "/v", "", "", 300ms);
    ASSERT_TRUE(Eventually([&] { return frames.Count() >= 1; })) << host;
    EXPECT_EQ(Header(camera.Requests().back(), "Host"), "[::1]:" + std::to_string(camera.Port()));
  }
}

TEST(CameraAnswers, AnUnknownNameIsItsOwnFailureAndNoConnection) {
  LogLines log;
  TCameraCounters counters;
  Frames frames;
  auto input = PullCamera(frames.Sink(), "no-such-camera..invalid", 80, "/", "", "", 2s, &counters,
                          nullptr, "Camera X");
  ASSERT_TRUE(Eventually([&] { return counters.Failures(TCameraFailure::kNameNotFound) >= 2; }));
  input.reset();
  EXPECT_EQ(counters.connects.Get(), 0u);
  EXPECT_EQ(counters.Failures(TCameraFailure::kConnect), 0u);
  EXPECT_EQ(log.Get(),
            std::vector<std::string>{"WARN Camera X: not delivering pictures: name not found"});
}

// A snapshot address typed as the stream: one picture, then the camera closes.
// Each connection counts toward the growing pause (on the virtual clock the
// connections come at these moments), and each picture is still handed over.
TEST(CameraAnswers, OnePicturePerConnectionIsAskedLessAndLessOften) {
  std::mutex mu;
  std::vector<std::chrono::nanoseconds> at;
  Frames frames;
  std::unique_ptr<TCameraInput> input;  // before the clock: ends after the clock lets go of it
  VirtualClock clock;
  FakeCamera camera([&](int fd, FakeCamera&) {
    {
      std::lock_guard lock(mu);
      at.push_back(clock.Elapsed());
    }
    const std::string jpeg = StructuredJpeg("snap");
    FakeCamera::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg);
  });
  input = PullCamera(frames.Sink(), "127.0.0.1", camera.Port(), "/snapshot.jpg", "", "");
  ASSERT_TRUE(
      clock.RunPausesUntil([&] { return camera.Requests().size() >= 6 && frames.Count() >= 6; }));
  std::lock_guard lock(mu);
  at.resize(6);
  EXPECT_EQ(at, (std::vector<std::chrono::nanoseconds>{0ms, 0ms, 250ms, 750ms, 1750ms, 3750ms}));
}

TEST(CameraAnswers, AnImageWithAThumbnailArrivesWhole) {
  const std::string image = testing::ThumbnailedJpeg("big picture");
  FakeCamera camera([&](int fd, FakeCamera& c) {
    // No part lengths: only the image's structure tells where it ends.
    FakeCamera::SendAll(
        fd, MultipartHead() + "--frame\r\n\r\n" + image + "\r\n--frame\r\n\r\n" + image);
    c.Stall(fd);
  });
  Frames frames;
  auto input = PullCamera(frames.Sink(), "127.0.0.1", camera.Port(), "/v", "", "", 300ms);
  ASSERT_TRUE(Eventually([&] { return frames.Count() >= 1; }));
  for (const std::string& f : frames.Copy()) EXPECT_EQ(f, image);
}

// The cap counts what the relay received: exactly 2 MiB without an image end
// drops the connection, one byte less does not (the receive wait, on a clock
// that does not move, never ends it).
TEST(CameraAnswers, TheCapHoldsAtItsEdge) {
  for (int less : {1, 0}) {
    SCOPED_TRACE(less);
    const std::string head =
        MultipartHead() + "--frame\r\n\r\n" + "\xFF\xD8" + testing::Segment(0xDA, "scan");
    const std::string answer =
        head + std::string(TCameraAnswerReader::kMaxBuffered - less - head.size(), '\x01');
    std::atomic<int> connection{0};
    FakeCamera camera([&](int fd, FakeCamera& c) {
      if (connection++ == 0) FakeCamera::SendAll(fd, answer);
      c.Stall(fd);
    });
    TCameraCounters counters;
    Frames frames;
    std::unique_ptr<TCameraInput> input;  // before the clock: ends after the clock lets go of it
    VirtualClock clock;
    input = PullCamera(frames.Sink(), "127.0.0.1", camera.Port(), "/v", "", "",
                       TCameraInput::kReceiveWait, &counters);
    ASSERT_TRUE(Eventually([&] { return counters.bytes_received.Get() == answer.size(); }));
    if (less) {
      ASSERT_TRUE(clock.WaitForSleepers(1));  // read all, and waiting for more
      EXPECT_EQ(camera.Connections(), 1);
      EXPECT_EQ(counters.Failures(TCameraFailure::kBadAnswer), 0u);
    } else {
      EXPECT_TRUE(camera.WaitConnections(2));
      EXPECT_EQ(counters.health.Get().reason, TCameraReason::kTooLarge);
    }
  }
}

TEST(CameraAnswers, TheLogSaysOnceWhenACameraStartsAndStopsDelivering) {
  LogLines log;
  FakeCamera camera([](int fd, FakeCamera& c) {
    std::string answer = MultipartHead();
    for (int i = 0; i < 5; ++i) answer += MultipartPart(StructuredJpeg("x" + std::to_string(i)));
    FakeCamera::SendAll(fd, answer);
    c.Stall(fd);
  });
  Frames frames;
  TCameraCounters counters;
  auto input = PullCamera(frames.Sink(), "127.0.0.1", camera.Port(), "/v", "", "", 300ms, &counters,
                          nullptr, "Camera C");
  ASSERT_TRUE(Eventually([&] { return counters.Failures(TCameraFailure::kTimeout) >= 1; }));
  ASSERT_TRUE(Eventually([&] { return counters.connects.Get() >= 2 && frames.Count() >= 2; }));
  input.reset();
  const std::vector<std::string> lines = log.Get();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "INFO Camera C: delivering pictures");
  EXPECT_EQ(lines[1], "WARN Camera C: not delivering pictures: no data for 20 s");
  EXPECT_EQ(lines[2], "INFO Camera C: delivering pictures");
}

}  // namespace
}  // namespace lumotra
