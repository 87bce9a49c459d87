// The demo camera program, driven through the relay's own camera-side classes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "camera/cam_command.h"
#include "camera/camera_pull.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/wait.h"

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

// Runs the demo camera on a free loopback port (it prints the port it took);
// stops it with SIGTERM, after which it must exit cleanly.
class DemoCam {
 public:
  explicit DemoCam(std::vector<std::string> args) : process_(Argv(std::move(args)), PipedOutput()) {
    const std::string line = process_.ReadLine();
    port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
    EXPECT_GT(port_, 0) << "no port in \"" << line << "\"";
  }
  ~DemoCam() { EXPECT_EQ(process_.Stop(), 0) << "democam ended badly"; }
  int Port() const { return port_; }

 private:
  static testing::ProcessOptions PipedOutput() {
    testing::ProcessOptions o;
    o.pipe_stdout = true;
    return o;
  }
  static std::vector<std::string> Argv(std::vector<std::string> args) {
    args.insert(args.begin(), {LUMOTRA_DEMOCAM, "--port", "0"});
    return args;
  }
  testing::Process process_;
  int port_ = 0;
};

struct Collected : TFrameSink {
  std::mutex mu;
  std::vector<std::string> frames;
  void Publish(int, const char* data, int size) override {
    std::lock_guard lock(mu);
    frames.emplace_back(data, size);
  }
  size_t Count() {
    std::lock_guard lock(mu);
    return frames.size();
  }
};

TEST(DemoCamTest, StreamsDistinctStampedJpegFramesToAuthorisedClients) {
  DemoCam cam(
      {"--user", "demo", "--password", "pw", "--width", "160", "--height", "120", "--fps", "50"});
  Collected good, bad;
  TCameraCounters refused;
  auto viewer =
      testing::PullCamera(&good, "127.0.0.1", cam.Port(), "/video.mjpg", "demo", "pw", 2s);
  auto second = testing::PullCamera(&bad, "127.0.0.1", cam.Port(), "/video.mjpg", "demo", "nope",
                                    2s, &refused);
  ASSERT_TRUE(Eventually([&] { return good.Count() >= 5; }));
  // The wrong password got an answer, a refusal, and the connection ended;
  // silence would also have delivered nothing.
  ASSERT_TRUE(Eventually([&] { return refused.connects.Get() >= 2; }));
  EXPECT_GT(refused.bytes_received.Get(), 0u);
  EXPECT_EQ(refused.Failures(TCameraFailure::kTimeout), 0u);
  EXPECT_EQ(bad.Count(), 0u);
  EXPECT_EQ(testing::HttpGet(cam.Port(), "/video.mjpg", "demo", "nope").status, 401);

  std::lock_guard lock(good.mu);
  std::set<std::string> distinct(good.frames.begin(), good.frames.end());
  EXPECT_EQ(distinct.size(), good.frames.size());
  for (const std::string& f : good.frames) {
    ASSERT_GT(f.size(), 100u);
    EXPECT_EQ(f.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(f.substr(f.size() - 2), "\xFF\xD9");
    // The send-time comment right after the JFIF segment.
    EXPECT_NE(f.find("\xFF\xFE"), std::string::npos);
    EXPECT_NE(f.find("lumotra-democam steady_us="), std::string::npos);
  }
}

TEST(DemoCamTest, RecordsEveryPTZRequestLineInOrder) {
  const std::string log = ::testing::TempDir() + "democam-ptz-" + std::to_string(getpid()) + ".log";
  std::filesystem::remove(log);
  DemoCam cam({"--request-log", log});
  {
    TCamCommand sender(nullptr);
    const std::string base = "http://u:p@127.0.0.1:" + std::to_string(cam.Port());
    sender.AddCommand(base + "/ptz?move=left");
    sender.AddCommand(base + "/ptz?move=to&x=-3&y=40");
    sender.AddCommand(base + "/ptz?preset=8");
    ASSERT_TRUE(Eventually([&] {
      std::ifstream in(log);
      return std::count(std::istreambuf_iterator<char>(in), {}, '\n') == 3;
    }));
  }
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "GET /ptz?move=left HTTP/1.1\n"
            "GET /ptz?move=to&x=-3&y=40 HTTP/1.1\n"
            "GET /ptz?preset=8 HTTP/1.1\n");
  std::filesystem::remove(log);
}

// Its own command path is known; any other path, a wrong stream path among
// them, is not found, as on a real camera.
TEST(DemoCamTest, AnswersOnlyItsOwnPathsAndNotFoundToOthers) {
  DemoCam cam({"--user", "demo", "--password", "pw"});
  const struct {
    const char* path;
    int status;
  } cases[] = {{"/ptz?move=left", 200},
               {"/snapshot.jpg", 200},
               {"/no-such-stream", 404},
               {"/video.mjpeg", 404},
               {"/ptz/move", 404}};
  for (const auto& c : cases)
    EXPECT_EQ(testing::HttpGet(cam.Port(), c.path, "demo", "pw").status, c.status) << c.path;
}

}  // namespace
}  // namespace lumotra
