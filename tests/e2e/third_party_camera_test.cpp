// The relay with a camera nobody here wrote: ffmpeg's own MJPEG server, which
// answers with chunked transfer coding (chunks of at most 32 KiB, so frames
// over that size span chunks) and states each part's length. Every frame a
// viewer gets must be byte for byte one that ffmpeg's encoder makes for the
// same test picture, at 1280x720 (frames over 32 KiB) and 640x480, and from
// a camera on the IPv6 loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "data/record_ops.h"
#include "data/records.h"
#include "e2e/e2e_support.h"
#include "support/skip.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

int JpegDimension(const std::string& jpeg, int offset) {
  const size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos || sof + 9 > jpeg.size()) return -1;
  return static_cast<unsigned char>(jpeg[sof + offset]) << 8 |
         static_cast<unsigned char>(jpeg[sof + offset + 1]);
}

// The frames ffmpeg's encoder makes for the first `count` test pictures.
std::set<std::string> ReferenceFrames(const std::string& dir, const std::string& size,
                                      const std::string& quality, int count) {
  std::filesystem::create_directories(dir);
  testing::Process encode(
      {"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
       "testsrc=size=" + size + ":rate=25", "-frames:v", std::to_string(count), "-c:v", "mjpeg",
       "-q:v", quality, "-f", "image2", dir + "/ref_%03d.jpg"},
      {}, dir + "/encode.out");
  EXPECT_EQ(encode.Wait(60s), 0) << ReadFile(dir + "/encode.out");
  std::set<std::string> frames;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".jpg") frames.insert(ReadFile(entry.path()));
  return frames;
}

void AddCameraRow(const std::string& host, int port, const std::string& path, int channel) {
  std::vector<TCamInfo> cams;
  ASSERT_TRUE(GetCamInfoList(cams) && !cams.empty());
  TCamInfo cam = cams[0];
  cam.CameraName = "ffmpeg " + std::to_string(port);
  cam.CameraHost = host;
  cam.CameraPort = port;
  cam.CameraPath = path;
  cam.CameraChannel = channel;
  ASSERT_TRUE(AddCamInfo(cam));
}

TEST(ThirdPartyCamera, FfmpegChunkedMjpegServerReachesViewersIntact) {
  LUMOTRA_SKIP_UNLESS(testing::ProgramInstalled("ffmpeg"),
                      "ffmpeg missing (scripts/install-deps.sh installs it)");
  struct Row {
    const char* size;
    const char* quality;  // the encoder's scale: 2 makes frames of about 100 KiB at 1280x720
    int width, height;
    const char* host;  // as the camera row holds it
    const char* listen_host;
  } rows[] = {
      {"1280x720", "2", 1280, 720, "127.0.0.1", "127.0.0.1"},
      {"640x480", "5", 640, 480, "127.0.0.1", "127.0.0.1"},
      {"640x480", "5", 640, 480, "[::1]", "[::1]"},
  };
  RelayHome relay;
  std::vector<std::unique_ptr<testing::Process>> cameras;
  int channel = 10;
  for (const Row& row : rows) {
    const int port = testing::FreePort();
    // One client, 8 s of 25 fps, sent in real time.
    cameras.push_back(std::make_unique<testing::Process>(
        std::vector<std::string>{
            "/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
            std::string("testsrc=size=") + row.size + ":rate=25", "-t", "8", "-q:v", row.quality,
            "-f", "mpjpeg", "-listen", "1",
            "http://" + std::string(row.listen_host) + ":" + std::to_string(port) + "/cam.mjpg"},
        std::map<std::string, std::string>{},
        relay.Home() + "/ffmpeg-" + std::to_string(port) + ".out"));
    AddCameraRow(row.host, port, "/cam.mjpg", ++channel);
  }
  relay.StartServer();
  channel = 10;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.size) + " at " + row.host);
    const std::vector<std::string> parts =
        relay.StreamParts("/mjpeg?channel=" + std::to_string(++channel), 25);
    ASSERT_GE(parts.size(), 25u) << relay.ServerOutput();
    const std::set<std::string> reference = ReferenceFrames(
        relay.Home() + "/ref-" + std::to_string(channel), row.size, row.quality, 200);
    size_t large = 0;
    for (const std::string& part : parts) {
      EXPECT_EQ(JpegDimension(part, 7), row.width);
      EXPECT_EQ(JpegDimension(part, 5), row.height);
      EXPECT_EQ(reference.count(part), 1u)
          << "a frame of " << part.size() << " bytes is not one ffmpeg made";
      if (part.size() > 32 * 1024) ++large;
    }
    if (row.width == 1280) {
      EXPECT_EQ(large, parts.size()) << "every frame should span chunks";
    }
  }
  EXPECT_EQ(relay.StopServer(), 0) << relay.ServerOutput();
}

// The daily log says why a camera fails, once per camera, and never its password.
TEST(ThirdPartyCamera, TheLogSaysWhyACameraFails) {
  RelayHome relay;
  const int nothing_listens = testing::FreePort();
  AddCameraRow("127.0.0.1", nothing_listens, "/video.mjpg", 20);
  AddCameraRow("no-such-camera..invalid", 80, "/video.mjpg", 21);
  relay.StartServer();
  // A viewer's request starts the channels' cameras; its answer need not be awaited.
  std::vector<int> viewers;
  for (int channel : {20, 21}) {
    const int fd = ConnectLoopback(relay.Port());
    const std::string request =
        "GET /mjpeg?channel=" + std::to_string(channel) +
        " HTTP/1.1\r\nAuthorization: " + testing::BasicAuthorization("root", kRootPassword) +
        "\r\n\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    viewers.push_back(fd);
  }
  auto has = [&](const std::string& text) {
    for (const std::string& line : LogFileLines(relay.Home()))
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  const std::string refused = "127.0.0.1:" + std::to_string(nothing_listens) +
                              " (channel 20): not delivering pictures: refused";
  EXPECT_TRUE(Eventually([&] {
    return has(refused) && has("(channel 21): not delivering pictures: name not found");
  })) << relay.ServerOutput();
  for (int fd : viewers) close(fd);
  EXPECT_EQ(relay.StopServer(), 0) << relay.ServerOutput();
  int warnings = 0;
  for (const std::string& line : LogFileLines(relay.Home())) {
    EXPECT_EQ(line.find(kCamPassword), std::string::npos) << line;
    if (line.find(refused) != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 1) << "one line per change of state, not one per retry";
}

}  // namespace
}  // namespace lumotra::e2e
