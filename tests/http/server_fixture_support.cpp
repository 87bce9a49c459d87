#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "data/database_setup.h"
#include "data/store_snapshot.h"
#include "data/user_manager.h"
#include "http/server_fixture.h"
#include "text/cp1251.h"

namespace lumotra::testing {

namespace fs = std::filesystem;

struct LogCapture::State {
  std::mutex mu;
  std::vector<std::string> lines;
};

namespace {

// The capture that lives now; lines go to it in UTF-8, as the log files get them.
std::mutex g_capture_mu;
std::shared_ptr<LogCapture::State> g_capture;

void CaptureSink(int, std::string_view line) noexcept {
  std::shared_ptr<LogCapture::State> state;
  {
    std::lock_guard lock(g_capture_mu);
    state = g_capture;
  }
  if (!state) return;
  std::lock_guard lock(state->mu);
  state->lines.push_back(Cp1251ToUtf8(line));
}

}  // namespace

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
  {
    std::lock_guard lock(g_capture_mu);
    g_capture = state_;
  }
  SetLogSink(&CaptureSink);
}

LogCapture::~LogCapture() {
  SetLogSink(nullptr);
  std::lock_guard lock(g_capture_mu);
  g_capture.reset();
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard lock(state_->mu);
  return state_->lines;
}

bool LogCapture::Contains(std::string_view text) const {
  for (const auto& l : Lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

void ServerTest::SetUp() {
  char tmpl[] = "/tmp/lumotra-http-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  home_ = std::string(tmpl) + "/";
  ::setenv("LUMOTRA_HOME", home_.c_str(), 1);
  ::setenv("LUMOTRA_ROOT_PASSWORD", kRootPassword, 1);
  ASSERT_TRUE(EnsureDatabase(nullptr));
  WriteFile("www/index.html", "<p>{channel} {fps} {server_port}</p>\n");
  WriteFile("www/admin/index.html", "admin index");
  WriteFile("www/admin/error.html", "<h1>{ERROR_HEADER}</h1>\n<p>{error_text}</p>");
  log_ = std::make_unique<LogCapture>();
  server_ = std::make_unique<THTTPServer>(loop_);
  events_.OnChannelStart = [this](int n) { started_.push_back(n); };
  events_.OnChannelStop = [this](int n) { stopped_.push_back(n); };
  events_.OnRestart = [this](std::shared_ptr<const TStoreSnapshot>) { ++restarts_; };
  server_->SetEvents(&events_);
  server_->SetPort(0);
  server_->SetJPEGPath("/jpeg");
  server_->SetMJPEGPath("/mjpeg");
  server_->SetActive(true);
  ASSERT_TRUE(server_->Active());
}

void ServerTest::TearDown() {
  if (server_) server_->SetActive(false);
  server_.reset();
  log_.reset();
  std::error_code ec;
  fs::remove_all(home_, ec);
  ::unsetenv("LUMOTRA_HOME");
}

void ServerTest::Serve(std::chrono::milliseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  loop_.ServeUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

bool ServerTest::ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  loop_.ServeUntil([&] { return done() || std::chrono::steady_clock::now() >= until; });
  return done();
}

ServerTest::TimedAnswer ServerTest::GetOnClock(VirtualClock& clock, std::string_view target,
                                               std::string_view user, std::string_view password,
                                               const std::string& from) {
  const size_t before = clock.Sleeps().size();
  const int port = Port();
  const std::string request = GetRequest(target, user, password);
  auto answer = std::async(std::launch::async,
                           [port, request, from] { return Exchange(port, request, from); });
  auto answered = [&] {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  while (!answered()) {
    // The connection's thread either finishes the answer or pauses on the clock.
    if (!ServeUntil([&] { return answered() || clock.Sleepers() > 0; })) break;
    if (answered()) break;
    clock.AdvanceToNextWake();
    // A wait in many short steps (a first-frame wait) goes on without the
    // loop: catch its next step at once rather than at the loop's next turn.
    clock.WaitForSleepers(1, std::chrono::milliseconds(5));
  }
  TimedAnswer out;
  out.response = ParseResponse(answer.get());
  const auto sleeps = clock.Sleeps();
  out.pauses.assign(sleeps.begin() + static_cast<std::ptrdiff_t>(before), sleeps.end());
  return out;
}

std::string ServerTest::Get(std::string_view target, std::string_view user, std::string_view password) {
  int port = Port();
  std::string request = GetRequest(target, user, password);
  return OffThread([port, request] { return Exchange(port, request); });
}

HttpClient ServerTest::OpenStream(const std::string& target, HttpResponse* head) {
  return testing::OpenStream(Port(), target, kRootPassword, head);
}

int ServerTest::CountParts(const std::string& target, std::chrono::milliseconds span) {
  return OffThread([&] {
    HttpResponse head;
    std::string frame;
    HttpClient stream = OpenStream(target, &head);
    if (stream.Fd() < 0) return -1;
    int parts = 0;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end && ReadPart(stream, parts == 0, frame)) ++parts;
    return parts;
  });
}

void ServerTest::WriteFile(const std::string& relative, std::string_view content) {
  fs::path p = home_ + relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

HttpClient OpenStream(int port, const std::string& target, const std::string& password, HttpResponse* head,
                      int rcvbuf) {
  HttpClient client(port);
  if (!client.Connect()) return client;
  if (rcvbuf > 0) ::setsockopt(client.Fd(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  if (!client.Send(GetRequest(target, "root", password)) || !client.ReadUntil("\r\n\r\n")) {
    client.Close();
    return client;
  }
  const size_t end = client.Data().find("\r\n\r\n");
  if (head) *head = ParseResponse(client.Data().substr(0, end + 4));
  client.Data().erase(0, end + 4);
  return client;
}

bool ReadPart(HttpClient& client, bool first, std::string& frame_out, std::chrono::milliseconds limit) {
  const std::string lead = std::string(first ? "" : "\r\n") + "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: ";
  std::string& buf = client.Data();
  if (!client.ReadUntilSize(lead.size(), limit)) return false;
  if (buf.compare(0, lead.size(), lead) != 0) return false;
  size_t end;
  while ((end = buf.find("\r\n\r\n", lead.size())) == std::string::npos)
    if (!client.ReadMore(limit)) return false;
  std::string digits = buf.substr(lead.size(), end - lead.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  size_t n = std::stoul(digits);
  size_t start = end + 4;
  if (!client.ReadUntilSize(start + n, limit)) return false;
  frame_out = buf.substr(start, n);
  buf.erase(0, start + n);
  return true;
}

}  // namespace lumotra::testing
