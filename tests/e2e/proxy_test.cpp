// The relay behind the reverse proxies a user puts in front of it, and over
// IPv6: HAProxy with send-proxy-v2 (plain and terminating TLS with a
// certificate made here), nginx with X-Forwarded-For, and clients on [::1].
// The client's own address must reach the log and the login throttle; a
// PROXY header from anyone else must not.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "data/record_ops.h"
#include "data/records.h"
#include "e2e/e2e_support.h"
#include "support/skip.h"

namespace lumotra::e2e {
namespace {

using namespace std::chrono_literals;

bool LogHas(const std::string& home, const std::string& text) {
  for (const std::string& line : LogFileLines(home))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// A configuration file in `folder` and the program run on it in the foreground.
std::unique_ptr<Process> StartProxy(const std::vector<std::string>& argv, const std::string& folder,
                                    int port) {
  auto p =
      std::make_unique<Process>(argv, std::map<std::string, std::string>{}, folder + "/proxy.out");
  if (!WaitForPort(port))
    ADD_FAILURE() << argv[0] << " did not start: " << ReadFile(folder + "/proxy.out");
  return p;
}

class ProxyTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(relay_.StopServer(), 0) << relay_.ServerOutput(); }
  std::string Login(const char* password = kRootPassword) {
    return std::string("root:") + password;
  }
  RelayHome relay_;
  TempHome proxy_dir_;
};

TEST_F(ProxyTest, HaproxySendProxyV2CarriesTheClientsAddressOverHttpAndHttps) {
  LUMOTRA_SKIP_UNLESS(testing::ProgramInstalled("/usr/sbin/haproxy"),
                      "haproxy missing (scripts/install-deps.sh)");
  LUMOTRA_SKIP_UNLESS(testing::ProgramInstalled("openssl") && testing::ProgramInstalled("curl") &&
                          testing::ProgramInstalled("ffmpeg"),
                      "openssl, curl or ffmpeg missing (scripts/install-deps.sh)");
  const std::string dir = proxy_dir_.Path();
  // A certificate for this test alone, valid for the loopback address.
  auto [cert_out, cert_status] = RunShell(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=relay.test -addext "
      "subjectAltName=IP:127.0.0.1 -keyout " +
      dir + "/key.pem -out " + dir + "/cert.pem && cat " + dir + "/cert.pem " + dir +
      "/key.pem > " + dir + "/relay.pem");
  ASSERT_EQ(cert_status, 0) << cert_out;
  ASSERT_TRUE(AddUserInfo(TUserInfo{0, "viewer", "viewer-pw", 1}));
  relay_.StartServer({{"LUMOTRA_TRUSTED_PROXIES", "127.0.0.1"}});
  const int http_port = FreePort(), https_port = FreePort();
  {
    std::ofstream cfg(dir + "/haproxy.cfg");
    cfg << "defaults\n  mode http\n  timeout connect 2s\n  timeout client 60s\n  timeout server "
           "60s\n"
           "  option httpclose\n"
           "frontend viewers\n  bind 127.0.0.1:"
        << http_port << "\n"
        << "  bind 127.0.0.1:" << https_port << " ssl crt " << dir << "/relay.pem\n"
        << "  default_backend relay\n"
           "backend relay\n  server relay 127.0.0.1:"
        << relay_.Port() << " send-proxy-v2\n";
  }
  auto proxy = StartProxy({"/usr/sbin/haproxy", "-db", "-f", dir + "/haproxy.cfg"}, dir, http_port);

  // The log line names the viewer, not the proxy.
  HttpResponse snap = HttpGet(http_port, "/jpeg?channel=1", "root", kRootPassword, "127.0.0.2");
  EXPECT_EQ(snap.status, 200);
  EXPECT_FALSE(snap.body.empty());
  EXPECT_TRUE(Eventually(
      [&] { return LogHas(relay_.Home(), "[127.0.0.2] GET /jpeg?channel=1 HTTP/1.1"); }));

  // One client guessing locks itself out, not the others behind the proxy.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(HttpGet(http_port, "/", "viewer", "wrong", "127.0.0.3").status, 401);
  EXPECT_EQ(HttpGet(http_port, "/", "viewer", "viewer-pw", "127.0.0.3").status, 401)
      << "the guesser is locked";
  EXPECT_EQ(HttpGet(http_port, "/", "viewer", "viewer-pw", "127.0.0.4").status, 200)
      << "another client's first";
  EXPECT_TRUE(LogHas(relay_.Home(), "failed logins from 127.0.0.3"));

  // A PROXY header straight from a peer that is not trusted: 400, and the
  // address it names goes nowhere.
  std::string forged = testing::Exchange(
      relay_.Port(),
      "PROXY TCP4 6.6.6.6 127.0.0.1 1 2\r\n" + testing::GetRequest("/", "root", kRootPassword),
      "127.0.0.5");
  EXPECT_EQ(testing::ParseResponse(forged).status, 400);
  EXPECT_FALSE(LogHas(relay_.Home(), "6.6.6.6"));

  // HTTPS in front: a snapshot with curl and the stream with ffmpeg.
  const std::string base = "https://127.0.0.1:" + std::to_string(https_port);
  auto [curl_out, curl_status] =
      RunShell("curl -sS --cacert " + dir + "/cert.pem -u " + Login() + " -o " + dir +
               "/snap.jpg -w '%{http_code} %{content_type}' '" + base + "/jpeg?channel=1'");
  EXPECT_EQ(curl_status, 0) << curl_out;
  EXPECT_EQ(curl_out, "200 image/jpeg");
  EXPECT_EQ(ReadFile(dir + "/snap.jpg").substr(0, 2), "\xFF\xD8");
  auto [ff_out, ff_status] =
      RunShell("timeout 60 ffmpeg -hide_banner -loglevel error -i 'https://" + Login() +
               "@127.0.0.1:" + std::to_string(https_port) +
               "/mjpeg?channel=1&fps=25' -frames:v 10 -f framecrc -");
  EXPECT_EQ(ff_status, 0) << ff_out;
  int frames = 0;
  for (size_t at = 0; (at = ff_out.find("\n0,", at)) != std::string::npos; ++at) ++frames;
  EXPECT_EQ(frames, 10) << ff_out;
}

TEST_F(ProxyTest, NginxWithoutBufferingPassesTheStreamAndTheClientsAddress) {
  LUMOTRA_SKIP_UNLESS(testing::ProgramInstalled("/usr/sbin/nginx"),
                      "nginx missing (scripts/install-deps.sh)");
  const std::string dir = proxy_dir_.Path();
  relay_.StartServer({{"LUMOTRA_TRUSTED_PROXIES", "127.0.0.1"}});
  const int port = FreePort();
  std::filesystem::create_directories(dir + "/logs");
  {
    // The location docs/scaling.md shows, in a configuration of its own.
    std::ofstream cfg(dir + "/nginx.conf");
    cfg << "worker_processes 1;\nerror_log " << dir << "/logs/error.log;\npid " << dir
        << "/nginx.pid;\n"
        << "events { worker_connections 64; }\n"
           "http {\n  access_log off;\n  client_body_temp_path "
        << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n  fastcgi_temp_path " << dir
        << "/fcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n  scgi_temp_path " << dir << "/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n"
        << "    location / {\n"
           "      proxy_pass http://127.0.0.1:"
        << relay_.Port() << ";\n"
        << "      proxy_buffering off;\n"
           "      proxy_read_timeout 60s;\n"
           "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
           "    }\n  }\n}\n";
  }
  auto nginx = StartProxy(
      {"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf", "-g", "daemon off;"}, dir, port);
  HttpClient viewer(port, "127.0.0.6");
  ASSERT_TRUE(viewer.Open("/mjpeg?channel=1&fps=25", "root", kRootPassword));
  std::vector<std::string> parts;
  for (int i = 0; i < 100 && parts.size() < 5 && viewer.ReadMore(5s); ++i)
    parts = SplitMjpegParts(viewer.Data());
  EXPECT_GE(parts.size(), 5u) << viewer.Data().substr(0, 300);
  EXPECT_EQ(viewer.Response().Header("Content-Type"),
            "multipart/x-mixed-replace; boundary=myboundary");
  EXPECT_TRUE(
      Eventually([&] { return LogHas(relay_.Home(), "[127.0.0.6] GET /mjpeg?channel=1&fps=25"); }));
}

// Over IPv6: a stream and a snapshot on [::1]; the login throttle counts ::1
// and 127.0.0.1 as the two clients they are.
TEST_F(ProxyTest, Ipv6ClientsAreServedAndCountedApart) {
  LUMOTRA_SKIP_UNLESS(testing::ProgramInstalled("curl"), "curl missing (scripts/install-deps.sh)");
  ASSERT_TRUE(AddUserInfo(TUserInfo{0, "viewer", "viewer-pw", 1}));
  relay_.StartServer({{"LUMOTRA_LOGIN_FAILURE_LIMIT", "3"}});
  const std::string v6 = "'http://[::1]:" + std::to_string(relay_.Port());
  const std::string dir = proxy_dir_.Path();
  auto [snap_out, snap_status] = RunShell("curl -gsS -u " + Login() + " -o " + dir +
                                          "/snap.jpg -w '%{http_code}' " + v6 + "/jpeg?channel=1'");
  EXPECT_EQ(snap_out, "200");
  EXPECT_EQ(ReadFile(dir + "/snap.jpg").substr(0, 2), "\xFF\xD8");
  RunShell("curl -gsS --max-time 3 -u " + Login() + " -o " + dir + "/stream.bin " + v6 +
           "/mjpeg?channel=1&fps=10'");
  EXPECT_GE(SplitMjpegParts("HTTP/1.1 200 OK\r\n\r\n" + ReadFile(dir + "/stream.bin")).size(), 2u);
  EXPECT_TRUE(LogHas(relay_.Home(), "[::1] GET /jpeg?channel=1 HTTP/1.1"));

  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(
        RunShell("curl -gs -o /dev/null -w '%{http_code}' -u viewer:wrong " + v6 + "/'").first,
        "401");
  EXPECT_EQ(
      RunShell("curl -gs -o /dev/null -w '%{http_code}' -u viewer:viewer-pw " + v6 + "/'").first,
      "401")
      << "::1 is locked";
  EXPECT_EQ(HttpGet(relay_.Port(), "/", "viewer", "viewer-pw").status, 200)
      << "127.0.0.1 is another client";
  EXPECT_TRUE(LogHas(relay_.Home(), "failed logins from ::1"));
}

}  // namespace
}  // namespace lumotra::e2e
