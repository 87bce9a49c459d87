// The HTTP component over real loopback sockets: request fields, responses,
// bad input, deadlines and stopping.
#include "http/http_component.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "support/http_client.h"
#include "support/resources.h"
#include "support/wait.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class ComponentTest : public ::testing::Test {
 protected:
  void Start(THttpComponent::Handler handler, THttpLimits limits = {}) {
    http_.SetPort(0);
    http_.SetServerSoftware("IP Lumotra");
    http_.SetLimits(limits);
    http_.SetHandler(std::move(handler));
    http_.Start();
    port_ = http_.ListeningPort();
    ASSERT_GT(port_, 0);
  }
  THttpComponent http_;
  int port_ = 0;
};

TEST_F(ComponentTest, RequestFieldsReachTheHandler) {
  std::mutex mu;
  THttpRequest seen;
  Start([&](THttpRequest& req, THttpResponse& res) {
    std::lock_guard lock(mu);
    seen = req;
    res.SetBody("hello");
  });
  auto r = ParseResponse(Exchange(port_,
                                  "GET /Live.html?Channel=5&fps=1%2C5&n=%CA HTTP/1.1\r\nHost: cam.example:8080\r\n"
                                  "Authorization: " + BasicAuthorization("root", "p:w") + "\r\n\r\n"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello");
  EXPECT_EQ(r.Header("Server"), "IP Lumotra");
  EXPECT_EQ(r.Header("Content-Length"), "5");
  EXPECT_EQ(r.Header("Content-Type"), "text/html");
  EXPECT_EQ(r.Header("Connection"), "close");
  std::lock_guard lock(mu);
  EXPECT_EQ(seen.client_ip, "127.0.0.1");
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.request_line, "GET /Live.html?Channel=5&fps=1%2C5&n=%CA HTTP/1.1");
  EXPECT_EQ(seen.document, "/Live.html");
  EXPECT_EQ(seen.Param("channel"), "5");
  EXPECT_EQ(seen.Param("FPS"), "1,5");
  EXPECT_EQ(seen.Param("n"), "\xCA");
  EXPECT_EQ(seen.host, "cam.example:8080");
  EXPECT_EQ(seen.auth_user, "root");
  EXPECT_EQ(seen.auth_password, "p:w");
}

TEST_F(ComponentTest, FormPostParametersFollowQueryParameters) {
  std::mutex mu;
  ParamList seen;
  Start([&](THttpRequest& req, THttpResponse&) {
    std::lock_guard lock(mu);
    seen = req.params;
  });
  std::string body = "user_name=%C8%E2&user_level=1000";
  auto r = ParseResponse(Exchange(port_, "POST /admin/adduser.cgi?a=1 HTTP/1.1\r\nHost: h\r\n"
                                         "Content-Type: application/x-www-form-urlencoded; charset=windows-1251\r\n"
                                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  EXPECT_EQ(r.status, 200);
  std::lock_guard lock(mu);
  EXPECT_EQ(seen, (ParamList{{"a", "1"}, {"user_name", "\xC8\xE2"}, {"user_level", "1000"}}));
}

TEST_F(ComponentTest, ResponseFieldsRealmAndHead) {
  Start([](THttpRequest& req, THttpResponse& res) {
    if (req.document == "/auth") {
      res.RequireAuthentication("Stream Server");
    } else if (req.document == "/go") {
      res.Redirect("/go/");
    } else {
      res.SetBody("body");
      res.expires = WallTime{};
    }
  });
  auto auth = ParseResponse(Exchange(port_, GetRequest("/auth")));
  EXPECT_EQ(auth.status, 401);
  EXPECT_EQ(auth.Header("WWW-Authenticate"), "Basic realm=\"Stream Server\"");
  EXPECT_EQ(auth.body, "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>");
  auto go = ParseResponse(Exchange(port_, GetRequest("/go")));
  EXPECT_EQ(go.status, 302);
  EXPECT_EQ(go.Header("Location"), "/go/");
  auto head = Exchange(port_, GetRequest("/x", "", "", "HEAD"));
  EXPECT_EQ(ParseResponse(head).Header("Content-Length"), "4");
  EXPECT_EQ(ParseResponse(head).Header("Expires"), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(ParseResponse(head).body, "");
}

TEST_F(ComponentTest, BadRequestsGetAClearError) {
  std::atomic<int> handled{0};
  THttpLimits limits;
  limits.header_bytes = 4096;
  limits.body_bytes = 1024;
  Start([&](THttpRequest&, THttpResponse&) { ++handled; }, limits);
  struct Row {
    std::string request;
    int status;
  } rows[] = {
      {"GARBAGE\r\n\r\n", 400},
      {"GET /\r\n\r\n", 400},
      {"GET / HTTP/1.1 extra\r\n\r\n", 400},
      {"GET /a%zz HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET /p?x=%4 HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"PUT / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", 501},
      {"BREW / HTTP/1.1\r\nHost: h\r\n\r\n", 501},
      {"GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(8000, 'a') + "\r\n\r\n", 431},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 5000\r\n\r\n" +
           std::string(5000, 'a'),
       413},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc",
       400},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nContent-Length: "
       "3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       400},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       400},
  };
  for (const auto& r : rows) {
    auto res = ParseResponse(Exchange(port_, r.request));
    EXPECT_EQ(res.status, r.status) << r.request.substr(0, 40);
    EXPECT_EQ(res.Header("Server"), "IP Lumotra");
  }
  EXPECT_EQ(handled.load(), 0);
}

TEST_F(ComponentTest, ClientThatNeverFinishesItsRequestIsCutOff) {
  THttpLimits limits;
  limits.read_deadline = milliseconds(400);
  Start([](THttpRequest&, THttpResponse&) {}, limits);
  for (std::string partial : {"", "GET / HTTP/1.1\r\nHost: h\r\n"}) {
    HttpClient client(port_);
    ASSERT_TRUE(client.Connect());
    client.Send(partial);
    EXPECT_TRUE(client.ReadToEnd()) << "no deadline cut the client off";
    EXPECT_EQ(client.Response().status, 408);
  }
  EXPECT_TRUE(Eventually([&] { return http_.ConnectionCount() == 0; }));
}

// The read deadline covers the whole request, not each read: a client that
// trickles one byte every 100 ms, however steadily, is cut off with a 408.
TEST_F(ComponentTest, TricklingClientMeetsTheOverallReadDeadline) {
  THttpLimits limits;
  limits.read_deadline = milliseconds(1000);
  std::atomic<int> handled{0};
  Start([&](THttpRequest&, THttpResponse&) { ++handled; }, limits);
  // 130 bytes: 13 s at this pace.
  const std::string request = "GET / HTTP/1.1\r\nHost: h\r\nX-Pad: " + std::string(100, 'a') + "\r\n\r\n";
  HttpClient client(port_);
  ASSERT_TRUE(client.Connect());
  size_t sent = 0;
  // The trickle's pace is the wait for an answer between two bytes.
  while (sent < request.size() && client.Send(request.substr(sent, 1)) && !client.PeerClosed()) {
    ++sent;
    client.ReadMore(milliseconds(100));
  }
  EXPECT_TRUE(client.ReadToEnd());
  EXPECT_EQ(client.Response().status, 408);
  EXPECT_LT(sent, request.size()) << "the whole request got through";
  EXPECT_EQ(handled.load(), 0);
}

TEST_F(ComponentTest, ViewerThatStopsReadingEndsItsThread) {
  THttpLimits limits;
  limits.send_progress = milliseconds(500);
  limits.send_buffer_bytes = 16 * 1024;
  std::atomic<bool> write_failed{false};
  std::promise<void> handler_done;
  Start(
      [&](THttpRequest&, THttpResponse& res) {
        std::string chunk(64 * 1024, 'x');
        try {
          for (int i = 0; i < 100000 && !res.Stopping(); ++i) res.WriteRaw({chunk});
        } catch (const THttpWriteError&) {
          write_failed = true;
        }
        handler_done.set_value();
      },
      limits);
  HttpClient client(port_);
  ASSERT_TRUE(client.Connect());
  int rcvbuf = 4096;
  ::setsockopt(client.Fd(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  client.Send(GetRequest("/stream"));
  ASSERT_EQ(handler_done.get_future().wait_for(kReadLimit), std::future_status::ready);
  EXPECT_TRUE(write_failed);
  client.Close();
  EXPECT_TRUE(Eventually([&] { return http_.ConnectionCount() == 0; }));
}

TEST_F(ComponentTest, ConnectedTurnsFalseWhenTheClientLeaves) {
  std::promise<void> entered;
  std::promise<bool> saw_close;
  Start([&](THttpRequest&, THttpResponse& res) {
    entered.set_value();
    // Connected() is asked, it does not tell: the handler asks until it turns.
    saw_close.set_value(Eventually([&] { return !res.Connected(); }));
  });
  HttpClient client(port_);
  ASSERT_TRUE(client.Open("/"));
  ASSERT_EQ(entered.get_future().wait_for(kReadLimit), std::future_status::ready);
  EXPECT_EQ(http_.ConnectionCount(), 1);
  client.Close();
  auto closed = saw_close.get_future();
  ASSERT_EQ(closed.wait_for(kReadLimit), std::future_status::ready);
  EXPECT_TRUE(closed.get());
  EXPECT_TRUE(Eventually([&] { return http_.ConnectionCount() == 0; }));
}

// A connection's thread (and its stack) is released once it has ended, not
// when the next client happens to connect.
TEST_F(ComponentTest, ThreadsOfFinishedConnectionsAreReleasedWithoutANewConnection) {
  Start([](THttpRequest&, THttpResponse&) {});
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ParseResponse(Exchange(port_, GetRequest("/"))).status, 200);
  // An idle connection thread ends 2 s after its last request.
  EXPECT_TRUE(Eventually([&] { return http_.ConnectionThreads() == 0; }));
}

TEST_F(ComponentTest, StopClosesEveryConnectionAndLeavesNothingBehind) {
  const int threads_before = CountThreads();
  const int fds_before = CountOpenFds();
  std::atomic<int> in_handler{0};
  Start([&](THttpRequest& req, THttpResponse& res) {
    if (req.document != "/stream") return;
    ++in_handler;
    res.WriteHeader();
    // A stream's life: until the server stops or the client leaves.
    Eventually([&] { return res.Stopping() || !res.Connected(); }, kReadLimit);
  });
  std::vector<HttpClient> clients;
  for (int i = 0; i < 50; ++i) {
    clients.emplace_back(port_);
    clients.back().Open("/stream");
  }
  ASSERT_TRUE(Eventually([&] { return in_handler == 50; }));
  EXPECT_EQ(http_.ConnectionCount(), 50);
  http_.Stop();
  EXPECT_FALSE(http_.Active());
  for (HttpClient& c : clients) {
    ASSERT_TRUE(c.ReadToEnd()) << "a connection the stop left open";
    c.Close();
  }
  EXPECT_EQ(CountThreads(), threads_before);
  EXPECT_EQ(CountOpenFds(), fds_before);
  // A stopped component starts again on a new port.
  http_.Start();
  EXPECT_TRUE(http_.Active());
  EXPECT_EQ(ParseResponse(Exchange(http_.ListeningPort(), GetRequest("/"))).status, 200);
}

TEST(Component, PortInUseIsReported) {
  THttpComponent a, b;
  a.SetPort(0);
  a.Start();
  b.SetPort(a.ListeningPort());
  EXPECT_THROW(b.Start(), std::runtime_error);
  EXPECT_FALSE(b.Active());
}

}  // namespace
}  // namespace lumotra
