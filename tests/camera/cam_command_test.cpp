#include "camera/cam_command.h"

#include <gtest/gtest.h>

#include <thread>

#include "camera/fake_camera.h"
#include "support/wait.h"

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeCamera;

std::string RequestLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

std::string Url(const FakeCamera& camera, const std::string& path) {
  return "http://admin:p4ss@127.0.0.1:" + std::to_string(camera.Port()) + path;
}

TEST(CamCommand, RequestBytesAreExactlyTheListedLines) {
  FakeCamera camera(nullptr);
  TCamCommand sender(nullptr);
  sender.AddCommand(Url(camera, "/axis-cgi/com/ptz.cgi?move=left&speed=5"));
  sender.AddCommand("http://127.0.0.1:" + std::to_string(camera.Port()) + "/home");
  ASSERT_TRUE(Eventually([&] { return camera.Requests().size() == 2; }));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(camera.Port()) + "\r\n";
  EXPECT_EQ(camera.Requests()[0],
            "GET /axis-cgi/com/ptz.cgi?move=left&speed=5 HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Pragma: no-cache\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)\r\n" + host +
            "Authorization: Basic YWRtaW46cDRzcw==\r\n"
            "Connection: Keep-Alive\r\n"
            "\r\n");
  // An empty query still writes the "?"; empty credentials still send the header.
  EXPECT_EQ(camera.Requests()[1],
            "GET /home? HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Pragma: no-cache\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)\r\n" + host +
            "Authorization: Basic Og==\r\n"
            "Connection: Keep-Alive\r\n"
            "\r\n");
}

TEST(CamCommand, SendsInQueueOrderAndSkipsUnusableCommands) {
  FakeCamera camera(nullptr);
  TCamCommand sender(nullptr);
  sender.AddCommand(Url(camera, "/1"));
  sender.AddCommand("");                           // ignored
  sender.AddCommand(Url(camera, "cgi/2"));         // path runs into the port: dropped
  sender.AddCommand(Url(camera, "/3"));
  sender.AddCommand(Url(camera, "/4?x=1"));
  ASSERT_TRUE(Eventually([&] { return camera.Requests().size() == 3; }));
  std::this_thread::sleep_for(300ms);
  const auto requests = camera.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(RequestLine(requests[0]), "GET /1? HTTP/1.1");
  EXPECT_EQ(RequestLine(requests[1]), "GET /3? HTTP/1.1");
  EXPECT_EQ(RequestLine(requests[2]), "GET /4?x=1 HTTP/1.1");
}

TEST(CamCommand, UnreachableCameraDropsTheCommandAndGoesOn) {
  int closed_port;
  { FakeCamera gone(nullptr); closed_port = gone.Port(); }
  FakeCamera camera(nullptr);
  TCamCommand sender(nullptr);
  sender.AddCommand("http://127.0.0.1:" + std::to_string(closed_port) + "/lost");
  sender.AddCommand("http://no-such-camera.invalid:80/lost");
  sender.AddCommand(Url(camera, "/after"));
  ASSERT_TRUE(Eventually([&] { return camera.Requests().size() == 1; }));
  EXPECT_EQ(RequestLine(camera.Requests()[0]), "GET /after? HTTP/1.1");
}

TEST(CamCommand, ConnectAttemptIsGivenUpAfterFiveSeconds) {
  testing::BlackHole hole;
  FakeCamera camera(nullptr);
  TCamCommand sender(nullptr);
  const auto queued = std::chrono::steady_clock::now();
  sender.AddCommand("http://127.0.0.1:" + std::to_string(hole.Port()) + "/lost");
  sender.AddCommand(Url(camera, "/next"));
  ASSERT_TRUE(Eventually([&] { return camera.Requests().size() == 1; }, 10s));
  const double took = std::chrono::duration<double>(camera.ConnectTimes()[0] - queued).count();
  EXPECT_GE(took, 4.9);
  EXPECT_LT(took, 7.0);
  RecordProperty("next_command_after_s", std::to_string(took));
}

TEST(CamCommand, TerminationEndsAConnectAttemptInProgress) {
  testing::BlackHole hole;
  auto sender = std::make_unique<TCamCommand>(nullptr);
  sender->AddCommand("http://127.0.0.1:" + std::to_string(hole.Port()) + "/lost");
  std::this_thread::sleep_for(200ms);
  const auto asked = std::chrono::steady_clock::now();
  sender.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
}

TEST(CamCommand, QueuedCommandsAreDroppedWhenTheSenderIsDestroyed) {
  FakeCamera camera(nullptr);
  {
    TCamCommand sender(nullptr);
    for (int i = 0; i < 10; ++i) sender.AddCommand(Url(camera, "/" + std::to_string(i)));
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(camera.Requests().size(), 1u);  // at most the one already in progress
}

TEST(CamCommand, AddCommandDoesNotWaitForACommandInProgress) {
  // A camera that accepts but never answers keeps a command in its 100 ms pauses.
  FakeCamera camera([](int fd, FakeCamera& c) { c.Stall(fd); });
  TCamCommand sender(nullptr);
  sender.AddCommand(Url(camera, "/slow"));
  ASSERT_TRUE(camera.WaitConnections(1));
  const auto before = std::chrono::steady_clock::now();
  sender.AddCommand(Url(camera, "/next"));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 50ms);
  ASSERT_TRUE(Eventually([&] { return camera.Requests().size() == 2; }));
}

}  // namespace
}  // namespace lumotra
