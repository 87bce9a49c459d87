// The HTTP component over real loopback sockets: request fields, responses,
// bad input, deadlines and stopping.
#include "http/http_component.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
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

// Each test gets a fresh component, configured and started by Start and destroyed with the
// fixture. Handlers run on the component's threads while the test body waits on the client side,
// so what they share needs a mutex, an atomic or a promise. Handlers capture locals of the test
// body by reference, and those are destroyed before `http_`; a new test must see its handlers
// finished before it returns.
class ComponentTest : public ::testing::Test {
 protected:
  void Start(THttpComponent::Handler handler, THttpLimits limits = {}) {
    // Port 0 lets the system choose a free port, so tests do not compete for a fixed one. The real
    // number is known only after Start, from ListeningPort.
    http_.SetPort(0);
    http_.SetServerSoftware("IP Lumotra");
    http_.SetLimits(limits);
    http_.SetHandler(std::move(handler));
    http_.Start();
    port_ = http_.ListeningPort();
    // ASSERT_GT needs a function returning void, so the port reaches the tests through `port_`. A
    // failure leaves only this function, not the test that called it.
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
    // The request is copied because the test looks at it after the handler has returned.
    seen = req;
    res.SetBody("hello");
  });
  // The values are chosen to catch wrong splitting or decoding: "%2C" is a comma inside a value,
  // "%CA" a byte above 127, and the password "p:w" holds a colon, so the credentials must be split
  // at the first colon only.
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
  // The request line keeps its escapes, while the parameters below are decoded.
  EXPECT_EQ(seen.request_line, "GET /Live.html?Channel=5&fps=1%2C5&n=%CA HTTP/1.1");
  EXPECT_EQ(seen.document, "/Live.html");
  // The names are asked for in another case than they were sent in: "Channel" as "channel", "fps"
  // as "FPS".
  EXPECT_EQ(seen.Param("channel"), "5");
  EXPECT_EQ(seen.Param("FPS"), "1,5");
  // The escaped byte arrives as the single byte 0xCA, without conversion to UTF-8.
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
  // The charset after the media type must not keep the body from being recognised as a form.
  auto r = ParseResponse(Exchange(port_, "POST /admin/adduser.cgi?a=1 HTTP/1.1\r\nHost: h\r\n"
                                         "Content-Type: application/x-www-form-urlencoded; charset=windows-1251\r\n"
                                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  EXPECT_EQ(r.status, 200);
  std::lock_guard lock(mu);
  // Comparing the whole list also checks the order, with the query's "a" first, and that nothing
  // is added or doubled.
  EXPECT_EQ(seen, (ParamList{{"a", "1"}, {"user_name", "\xC8\xE2"}, {"user_level", "1000"}}));
}

// A client that asks to be told before it sends its body (curl does for
// larger forms) gets "100 Continue" at once instead of waiting for nothing.
TEST_F(ComponentTest, ExpectContinueGetsContinueBeforeTheBody) {
  std::mutex mu;
  ParamList seen;
  Start([&](THttpRequest& req, THttpResponse&) {
    std::lock_guard lock(mu);
    seen = req.params;
  });
  const std::string body = "user_name=x";
  HttpClient client(port_);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Send("POST /f HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  // The body is held back until the interim answer is in. A server that waited for the body first
  // would leave both sides waiting.
  ASSERT_TRUE(client.ReadUntil("\r\n\r\n"));
  EXPECT_EQ(client.Data(), "HTTP/1.1 100 Continue\r\n\r\n");
  // The interim answer is dropped so that the next read collects only the final response.
  client.Data().clear();
  ASSERT_TRUE(client.Send(body));
  ASSERT_TRUE(client.ReadToEnd());
  EXPECT_EQ(client.Response().status, 200);
  std::lock_guard lock(mu);
  EXPECT_EQ(seen, (ParamList{{"user_name", "x"}}));
}

// Whom the request is from: the peer, or what a trusted proxy says in its
// PROXY header or X-Forwarded-For; from any other peer a PROXY header is a
// bad request and X-Forwarded-For counts for nothing.
TEST_F(ComponentTest, ClientAddressComesFromTrustedProxiesOnly) {
  std::mutex mu;
  std::string client_ip;
  // The length is passed because the literal holds zero bytes; read as a plain C string it would
  // end after four.
  const std::string v2_header =
      std::string("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0c\xC0\x00\x02\x01\x7F\x00\x00\x01\x30\x39\x1F\x90", 28);
  const struct {
    const char* trusted;
    std::string prefix;
    std::string xff;
    int status;
    const char* client;
    const char* why;
  } rows[] = {
      {"", "", "", 200, "127.0.0.1", "no proxy trusted, none used"},
      {"", "", "192.0.2.7", 200, "127.0.0.1", "X-Forwarded-For from an untrusted peer"},
      {"", "PROXY TCP4 192.0.2.7 127.0.0.1 1 2\r\n", "", 400, "", "PROXY from an untrusted peer"},
      {"10.0.0.0/8", v2_header, "", 400, "", "PROXY v2 from a peer outside the list"},
      {"127.0.0.1", "PROXY TCP4 192.0.2.7 127.0.0.1 1 2\r\n", "", 200, "192.0.2.7", "PROXY v1"},
      {"127.0.0.0/8", v2_header, "", 200, "192.0.2.1", "PROXY v2"},
      {"127.0.0.1", "PROXY TCP6 2001:db8::9 ::1 1 2\r\n", "", 200, "2001:db8::9", "PROXY v1 over IPv6"},
      {"127.0.0.1", "PROXY UNKNOWN\r\n", "", 200, "127.0.0.1", "PROXY naming no client"},
      {"127.0.0.1", "PROXY TCP4 192.0.2.7 127.0.0.1 1\r\n", "", 400, "", "malformed PROXY"},
      {"127.0.0.1", "PROXY TCP4 192.0.2.7", "", 400, "", "truncated PROXY (the request line follows)"},
      {"127.0.0.1", "", "6.6.6.6, 192.0.2.8", 200, "192.0.2.8", "X-Forwarded-For"},
      {"127.0.0.1", "", "192.0.2.8, junk", 200, "127.0.0.1", "X-Forwarded-For with a non-address"},
      {"127.0.0.1", "PROXY TCP4 10.1.1.1 127.0.0.1 1 2\r\n", "192.0.2.8", 200, "10.1.1.1",
       "X-Forwarded-For after PROXY counts only from a trusted client"},
      {"127.0.0.1 10.0.0.0/8", "PROXY TCP4 10.1.1.1 127.0.0.1 1 2\r\n", "192.0.2.8", 200, "192.0.2.8",
       "PROXY from a proxy that is itself behind a trusted one"},
  };
  for (const auto& r : rows) {
    // The server is restarted for each row, with the new list set while it is stopped. In the
    // first round nothing has been started yet, so Stop must accept an idle component.
    http_.Stop();
    // The parse result is dereferenced directly, so each `trusted` text has to be a valid list.
    http_.SetTrustedProxies(*TAddressList::Parse(r.trusted));
    Start([&](THttpRequest& req, THttpResponse&) {
      std::lock_guard lock(mu);
      client_ip = req.client_ip;
    });
    // Clearing keeps the previous row's address from passing for this one's. No lock is taken
    // because no request of this round has been sent yet.
    client_ip.clear();
    const std::string request = r.prefix + "GET / HTTP/1.1\r\nHost: h\r\n" +
                                (r.xff.empty() ? "" : "X-Forwarded-For: " + r.xff + "\r\n") + "\r\n";
    EXPECT_EQ(ParseResponse(Exchange(port_, request)).status, r.status) << r.why;
    std::lock_guard lock(mu);
    EXPECT_EQ(client_ip, r.client) << r.why;
  }
}

// The server listens on IPv6 and IPv4 at once; an IPv4 client is written as
// IPv4, not as its IPv4-mapped IPv6 form.
TEST_F(ComponentTest, ListensOnIpv6AndIpv4) {
  std::mutex mu;
  std::string client_ip;
  Start([&](THttpRequest& req, THttpResponse& res) {
    std::lock_guard lock(mu);
    client_ip = req.client_ip;
    res.SetBody("hi");
  });
  // Exchange connects over IPv4 only, so the IPv6 connection is made by hand.
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  addr.sin6_port = htons(static_cast<uint16_t>(port_));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = GetRequest("/");
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  ::close(fd);
  EXPECT_EQ(ParseResponse(answer).body, "hi");
  {
    // The lock must be released before the next Exchange: the handler takes the same mutex, and
    // holding it here would keep the answer back until the client's time-out.
    std::lock_guard lock(mu);
    EXPECT_EQ(client_ip, "::1");
  }
  EXPECT_EQ(ParseResponse(Exchange(port_, GetRequest("/"))).body, "hi");
  std::lock_guard lock(mu);
  EXPECT_EQ(client_ip, "127.0.0.1");
}

TEST_F(ComponentTest, ResponseFieldsRealmAndHead) {
  Start([](THttpRequest& req, THttpResponse& res) {
    if (req.document == "/auth") {
      res.RequireAuthentication("Stream Server");
    } else if (req.document == "/go") {
      res.Redirect("/go/");
    } else {
      res.SetBody("body");
      // A default WallTime is sent as the start of 1970, a date long past, which marks the page as
      // already expired.
      res.expires = WallTime{};
    }
  });
  auto auth = ParseResponse(Exchange(port_, GetRequest("/auth")));
  EXPECT_EQ(auth.status, 401);
  EXPECT_EQ(auth.Header("WWW-Authenticate"), "Basic realm=\"Stream Server\"");
  // The handler sets no body for this path; the page comes with the 401 itself.
  EXPECT_EQ(auth.body, "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>");
  auto go = ParseResponse(Exchange(port_, GetRequest("/go")));
  EXPECT_EQ(go.status, 302);
  EXPECT_EQ(go.Header("Location"), "/go/");
  // HEAD runs the same handler as GET, so Content-Length gives the 4 bytes of "body" although none
  // of them is sent.
  auto head = Exchange(port_, GetRequest("/x", "", "", "HEAD"));
  EXPECT_EQ(ParseResponse(head).Header("Content-Length"), "4");
  EXPECT_EQ(ParseResponse(head).Header("Expires"), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(ParseResponse(head).body, "");
}

TEST_F(ComponentTest, BadRequestsGetAClearError) {
  std::atomic<int> handled{0};
  THttpLimits limits;
  // The limits are small so that short rows exceed them: a field of 8000 bytes against 4096 gives
  // 431, a body of 5000 against 1024 gives 413.
  limits.header_bytes = 4096;
  limits.body_bytes = 1024;
  Start([&](THttpRequest&, THttpResponse&) { ++handled; }, limits);
  // The Transfer-Encoding rows leave the end of the body in doubt, by a coding other than chunked
  // or by a Content-Length beside it. Two readers could place the next request differently, so the
  // expected answer is 400 and not a guess.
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
    // Error answers have to carry the same Server field as handled ones.
    EXPECT_EQ(res.Header("Server"), "IP Lumotra");
  }
  // No row may reach the handler, whatever status it was refused with.
  EXPECT_EQ(handled.load(), 0);
}

TEST_F(ComponentTest, ClientThatNeverFinishesItsRequestIsCutOff) {
  THttpLimits limits;
  limits.read_deadline = milliseconds(400);
  Start([](THttpRequest&, THttpResponse&) {}, limits);
  // The first client sends nothing at all; the second stops short of the blank line that ends the
  // header. Both have to get a 408, not just a closed socket.
  for (std::string partial : {"", "GET / HTTP/1.1\r\nHost: h\r\n"}) {
    HttpClient client(port_);
    ASSERT_TRUE(client.Connect());
    client.Send(partial);
    EXPECT_TRUE(client.ReadToEnd()) << "no deadline cut the client off";
    EXPECT_EQ(client.Response().status, 408);
  }
  // The count may drop a little after the client sees the close, so it is polled.
  EXPECT_TRUE(Eventually([&] { return http_.ConnectionCount() == 0; }));
}

// The read deadline covers the whole request, not each read: a client that
// trickles one byte every 100 ms, however steadily, is cut off with a 408.
TEST_F(ComponentTest, TricklingClientMeetsTheOverallReadDeadline) {
  THttpLimits limits;
  // At one byte per 100 ms about ten bytes leave before this deadline. Were it restarted by each
  // byte, it would never pass and the whole request would get through.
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
  // Guards the test itself: a 408 means little unless the client was still sending when cut off.
  EXPECT_LT(sent, request.size()) << "the whole request got through";
  EXPECT_EQ(handled.load(), 0);
}

TEST_F(ComponentTest, ViewerThatStopsReadingEndsItsThread) {
  THttpLimits limits;
  limits.send_progress = milliseconds(500);
  // A small send buffer fills soon, so the handler's writes begin to block early and the progress
  // limit comes into play.
  limits.send_buffer_bytes = 16 * 1024;
  std::atomic<bool> write_failed{false};
  std::promise<void> handler_done;
  Start(
      [&](THttpRequest&, THttpResponse& res) {
        std::string chunk(64 * 1024, 'x');
        try {
          // The loop is bounded at 100000 chunks of 64 KiB, about 6.1 GiB, far more than the
          // socket buffers hold; a client that does not read must make a write fail long before
          // that.
          for (int i = 0; i < 100000 && !res.Stopping(); ++i) res.WriteRaw({chunk});
        } catch (const THttpWriteError&) {
          // The exception is caught here so that the promise below is fulfilled however the loop
          // ends, and the test does not have to wait out its limit.
          write_failed = true;
        }
        handler_done.set_value();
      },
      limits);
  HttpClient client(port_);
  ASSERT_TRUE(client.Connect());
  // A small receive buffer on the client's side makes the unread data back up to the server
  // sooner.
  int rcvbuf = 4096;
  ::setsockopt(client.Fd(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  client.Send(GetRequest("/stream"));
  // The socket stays open and unread during this wait, so the write must fail for lack of progress
  // and not because the client left.
  ASSERT_EQ(handler_done.get_future().wait_for(kReadLimit), std::future_status::ready);
  EXPECT_TRUE(write_failed);
  client.Close();
  EXPECT_TRUE(Eventually([&] { return http_.ConnectionCount() == 0; }));
}

TEST_F(ComponentTest, ConnectedTurnsFalseWhenTheClientLeaves) {
  std::promise<void> entered;
  std::promise<bool> saw_close;
  Start([&](THttpRequest&, THttpResponse& res) {
    // A promise can be set only once, so this handler serves a single request.
    entered.set_value();
    // Connected() is asked, it does not tell: the handler asks until it turns.
    saw_close.set_value(Eventually([&] { return !res.Connected(); }));
  });
  HttpClient client(port_);
  ASSERT_TRUE(client.Open("/"));
  // The client may leave only once the handler is running; otherwise the close could come before
  // Connected() is first asked.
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
  // Exchange returns after the server has closed, so the requests run one after another. No
  // further client connects, which leaves the release to the component alone.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ParseResponse(Exchange(port_, GetRequest("/"))).status, 200);
  // An idle connection thread ends 2 s after its last request.
  EXPECT_TRUE(Eventually([&] { return http_.ConnectionThreads() == 0; }));
}

TEST_F(ComponentTest, StopClosesEveryConnectionAndLeavesNothingBehind) {
  // Both counts are taken before Start, so the listening socket and the component's own threads
  // also have to be gone after Stop.
  const int threads_before = CountThreads();
  const int fds_before = CountOpenFds();
  std::atomic<int> in_handler{0};
  Start([&](THttpRequest& req, THttpResponse& res) {
    // Other paths return at once; the request after the restart at the end relies on it.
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
  // Stop is called only when all 50 handlers are inside their wait, so it has to end running
  // streams and not just idle connections.
  ASSERT_TRUE(Eventually([&] { return in_handler == 50; }));
  EXPECT_EQ(http_.ConnectionCount(), 50);
  http_.Stop();
  EXPECT_FALSE(http_.Active());
  for (HttpClient& c : clients) {
    ASSERT_TRUE(c.ReadToEnd()) << "a connection the stop left open";
    // The clients' sockets belong to this same process and would show up in the descriptor count
    // below if left open.
    c.Close();
  }
  // The counts are compared without polling: by the time Stop returns, its threads must have ended
  // and its sockets be closed.
  EXPECT_EQ(CountThreads(), threads_before);
  EXPECT_EQ(CountOpenFds(), fds_before);
  // A stopped component starts again on a new port.
  http_.Start();
  EXPECT_TRUE(http_.Active());
  // The port is asked for again because `port_` still holds the one from the first start. The
  // handler set then is still in use.
  EXPECT_EQ(ParseResponse(Exchange(http_.ListeningPort(), GetRequest("/"))).status, 200);
}

// Two components are needed here, so the fixture is not used. `a` takes a free port and keeps it
// while `b` tries the same number; the failure has to reach the caller of Start and leave `b`
// inactive.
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
