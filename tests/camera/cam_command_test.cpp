#include "camera/cam_command.h"

#include <gtest/gtest.h>

#include <future>

#include "camera/fake_camera.h"
#include "support/virtual_clock.h"
#include "support/wait.h"

namespace lumotra {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeCamera;
using testing::VirtualClock;

std::string RequestLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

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
            "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)\r\n" +
                host +
                "Authorization: Basic YWRtaW46cDRzcw==\r\n"
                "Connection: Keep-Alive\r\n"
                "\r\n");
  // An empty query still writes the "?"; empty credentials still send the header.
  EXPECT_EQ(camera.Requests()[1],
            "GET /home? HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Pragma: no-cache\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)\r\n" +
                host +
                "Authorization: Basic Og==\r\n"
                "Connection: Keep-Alive\r\n"
                "\r\n");
}

// Once the camera's video answer asked for Digest, commands go with Digest too
// (the password no longer crosses in clear), counting the nonce's uses.
TEST(CamCommand, UsesDigestOnceTheCameraAskedForIt) {
  FakeCamera camera(nullptr);
  auto auth = std::make_shared<TCameraAuth>();
  auth->Challenged(
      ParseChallenges({"Digest realm=\"cam\", nonce=\"abc\", qop=\"auth\", algorithm=SHA-256"}));
  TCamCommand sender(nullptr, auth);
  sender.AddCommand(Url(camera, "/ptz.cgi?move=up"));
  sender.AddCommand(Url(camera, "/ptz.cgi?move=down"));
  ASSERT_TRUE(Eventually([&] { return camera.Requests().size() == 2; }));
  for (int i = 0; i < 2; ++i) {
    const std::string r = camera.Requests()[i];
    EXPECT_NE(r.find("Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"abc\", "
                     "uri=\"/ptz.cgi?move="),
              std::string::npos)
        << r;
    EXPECT_NE(r.find(i == 0 ? "nc=00000001" : "nc=00000002"), std::string::npos) << r;
    EXPECT_EQ(r.find("p4ss"), std::string::npos);
    EXPECT_EQ(r.find("Basic"), std::string::npos);
  }
}

TEST(CamCommand, SendsInQueueOrderAndSkipsUnusableCommands) {
  FakeCamera camera(nullptr);
  TCamCommand sender(nullptr);
  sender.AddCommand(Url(camera, "/1"));
  sender.AddCommand("");                    // ignored
  sender.AddCommand(Url(camera, "cgi/2"));  // path runs into the port: dropped
  sender.AddCommand(Url(camera, "/3"));
  sender.AddCommand(Url(camera, "/4?x=1"));
  sender.AddCommand(Url(camera, "/end"));  // goes out last: what came before it is all there is
  ASSERT_TRUE(Eventually([&] {
    auto r = camera.Requests();
    return !r.empty() && RequestLine(r.back()) == "GET /end? HTTP/1.1";
  }));
  ASSERT_TRUE(camera.WaitAllRecorded());
  std::vector<std::string> lines;
  for (const auto& r : camera.Requests()) lines.push_back(RequestLine(r));
  EXPECT_EQ(lines, (std::vector<std::string>{"GET /1? HTTP/1.1", "GET /3? HTTP/1.1",
                                             "GET /4?x=1 HTTP/1.1", "GET /end? HTTP/1.1"}));
}

TEST(CamCommand, UnreachableCameraDropsTheCommandAndGoesOn) {
  int closed_port;
  {
    FakeCamera gone(nullptr);
    closed_port = gone.Port();
  }
  FakeCamera camera(nullptr);
  TCamCommand sender(nullptr);
  sender.AddCommand("http://127.0.0.1:" + std::to_string(closed_port) + "/lost");
  sender.AddCommand("http://no-such-camera..invalid:80/lost");  // fails without asking a resolver
  sender.AddCommand(Url(camera, "/after"));
  ASSERT_TRUE(Eventually([&] { return camera.Requests().size() == 1; }));
  EXPECT_EQ(RequestLine(camera.Requests()[0]), "GET /after? HTTP/1.1");
}

// On the virtual clock: a camera that never answers holds the queue for 5 s,
// then the next command goes out.
TEST(CamCommand, ConnectAttemptIsGivenUpAfterFiveSeconds) {
  testing::BlackHole hole;
  FakeCamera camera(nullptr);
  TCamCommand sender(nullptr);  // before the clock: ends after the clock lets go of it
  VirtualClock clock;
  sender.AddCommand("http://127.0.0.1:" + std::to_string(hole.Port()) + "/lost");
  sender.AddCommand(Url(camera, "/next"));
  ASSERT_TRUE(clock.Advance(4999ms));
  ASSERT_TRUE(clock.WaitForSleepers(1));
  EXPECT_EQ(camera.Connections(), 0) << "the attempt was given up before 5 s";
  ASSERT_TRUE(clock.RunUntil([&] { return camera.Requests().size() == 1; }));
  // Given up at 5 s; the sender's own pauses after each command (100 + 5 ms)
  // follow, and the clock may have run through the next command's too.
  EXPECT_GE(clock.Elapsed(), 5s);
  EXPECT_LT(clock.Elapsed(), 5s + 500ms) << clock.Elapsed().count();
}

TEST(CamCommand, QueuedCommandsAreDroppedWhenTheSenderIsDestroyed) {
  FakeCamera camera(nullptr);
  {
    TCamCommand sender(nullptr);
    for (int i = 0; i < 10; ++i) sender.AddCommand(Url(camera, "/" + std::to_string(i)));
  }
  TCamCommand after(nullptr);
  after.AddCommand(Url(camera, "/end"));  // comes after anything the first sender sent
  ASSERT_TRUE(Eventually([&] {
    auto r = camera.Requests();
    return !r.empty() && RequestLine(r.back()) == "GET /end? HTTP/1.1";
  }));
  ASSERT_TRUE(camera.WaitAllRecorded());
  EXPECT_LE(camera.Requests().size(), 2u);  // at most the one already in progress, and /end
}

// On the virtual clock the command in progress (a camera that accepts and
// never answers) stays in its pause until the test moves time: AddCommand
// must return all the same.
TEST(CamCommand, AddCommandDoesNotWaitForACommandInProgress) {
  FakeCamera camera([](int fd, FakeCamera& c) { c.Stall(fd); });
  TCamCommand sender(nullptr);  // before the clock: ends after the clock lets go of it
  VirtualClock clock;
  sender.AddCommand(Url(camera, "/slow"));
  ASSERT_TRUE(camera.WaitConnections(1));
  ASSERT_TRUE(clock.WaitForSleepers(1));
  auto added = std::async(std::launch::async, [&] { sender.AddCommand(Url(camera, "/next")); });
  EXPECT_EQ(added.wait_for(VirtualClock::kHangGuard), std::future_status::ready);
  ASSERT_TRUE(clock.RunUntil([&] { return camera.Requests().size() == 2; }));
}

}  // namespace
}  // namespace lumotra
