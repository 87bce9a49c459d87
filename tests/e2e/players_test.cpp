// Players that nobody here wrote, against the real relay: each opens a
// channel nobody watched (its camera starts on that very request) and must
// get video from its first request; a strict multipart reader must find every
// part; a snapshot of a camera that never delivers must end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "e2e/e2e_support.h"
#include "support/skip.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

int CountLines(const std::string& text, char not_starting_with) {
  int n = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    n += end > start && text[start] != not_starting_with;
    start = end + 1;
  }
  return n;
}

class PlayersTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(relay_.StopServer(), 0) << relay_.ServerOutput(); }
  // A channel of its own for each player, fed by the demo camera and cold
  // until the player asks.
  std::string ColdChannelUrl(int channel) {
    return "http://root:" + std::string(kRootPassword) +
           "@127.0.0.1:" + std::to_string(relay_.Port()) +
           "/mjpeg?channel=" + std::to_string(channel) + "&fps=25";
  }
  RelayHome relay_;
};

TEST_F(PlayersTest, PlayersGetVideoOnTheirFirstRequestToAColdChannel) {
  struct Player {
    const char* program;
    std::string command;  // %URL% is the stream's address
    int frames;           // what its output must show
    bool counts_lines;    // frames = output lines not starting with '#', else the number printed
  } players[] = {
      {"ffmpeg", "ffmpeg -hide_banner -loglevel error -i '%URL%' -frames:v 10 -f framecrc -", 10,
       true},
      {"ffmpeg",
       "ffmpeg -hide_banner -loglevel error -f mpjpeg -strict_mime_boundary 1 -i '%URL%' -frames:v "
       "10 -f framecrc -",
       10, true},
      {"gst-launch-1.0",
       "gst-launch-1.0 -q souphttpsrc location='%URL%' user-id=root user-pw=" +
           std::string(kRootPassword) +
           " ! multipartdemux ! jpegdec ! identity eos-after=10 ! fakesink && echo 10",
       10, false},
      {"python3",
       "python3 " LUMOTRA_SOURCE_DIR "/tests/e2e/strict_multipart.py '%URL%' root " +
           std::string(kRootPassword) + " 20",
       20, false},
      {"mpv", "mpv --no-config --really-quiet --vo=null --ao=null --frames=10 '%URL%' && echo 10",
       10, false},
      {"cvlc", LUMOTRA_SOURCE_DIR "/tests/e2e/vlc_record.sh '%URL%'", 10, false},
  };
  for (const Player& p : players)
    LUMOTRA_SKIP_UNLESS(testing::ProgramInstalled(p.program),
                        std::string(p.program) + " missing (scripts/install-deps.sh installs it)");
  const int first_channel = 2;
  for (size_t i = 0; i < std::size(players); ++i)
    relay_.AddCamera(relay_.CamPort(), first_channel + int(i));
  relay_.StartServer();
  for (size_t i = 0; i < std::size(players); ++i) {
    const Player& p = players[i];
    std::string command = p.command;
    command.replace(command.find("%URL%"), 5, ColdChannelUrl(first_channel + int(i)));
    const auto start = std::chrono::steady_clock::now();
    auto [out, status] = RunShell("timeout 60 " + command);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::cout << "[players] " << p.program << ": " << ms << " ms on a cold channel\n";
    EXPECT_EQ(status, 0) << command << "\n" << out;
    const int frames = p.counts_lines ? CountLines(out, '#') : std::atoi(out.c_str());
    EXPECT_EQ(frames, p.frames) << command << "\n" << out;
  }
}

// A camera that takes the connection and never sends a byte: the snapshot
// waits for its first frame within its limit, then answers empty.
TEST_F(PlayersTest, SnapshotOfACameraThatNeverDeliversEnds) {
  int silent_port = 0;
  const int silent = testing::ListenWithoutAnswer(silent_port);
  ASSERT_GE(silent, 0);
  relay_.AddCamera(silent_port, 9);
  relay_.StartServer();
  const auto start = std::chrono::steady_clock::now();
  HttpResponse r = HttpGet(relay_.Port(), "/jpeg?channel=9", "root", kRootPassword);
  std::cout << "[players] snapshot of a silent camera answered after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count()
            << " ms\n";
  EXPECT_EQ(r.status, 200) << "no answer within the client's read limit";
  EXPECT_EQ(r.body, "");
  ::close(silent);
}

}  // namespace
}  // namespace lumotra::e2e
