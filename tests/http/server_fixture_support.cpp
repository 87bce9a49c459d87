#include "server_fixture.h"

#include <log4cplus/appender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "data/database.h"
#include "data/user_manager.h"

namespace lumotra::testing {

namespace fs = std::filesystem;

struct LogCapture::State {
  std::mutex mu;
  std::vector<std::string> lines;
};

namespace {

class CaptureAppender : public log4cplus::Appender {
 public:
  explicit CaptureAppender(std::shared_ptr<LogCapture::State> s) : state_(std::move(s)) {}
  ~CaptureAppender() override { destructorImpl(); }
  void close() override {}

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    std::lock_guard lock(state_->mu);
    state_->lines.push_back(event.getMessage());
  }

 private:
  std::shared_ptr<LogCapture::State> state_;
};

log4cplus::Initializer& LogInit() {
  static log4cplus::Initializer init;
  return init;
}

}  // namespace

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
  LogInit();
  auto root = log4cplus::Logger::getRoot();
  root.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  log4cplus::SharedAppenderPtr app(new CaptureAppender(state_));
  app->setName("test-capture");
  root.addAppender(app);
}

LogCapture::~LogCapture() { log4cplus::Logger::getRoot().removeAppender("test-capture"); }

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
  server_->OnChannelStart = [this](int n) { started_.push_back(n); };
  server_->OnChannelStop = [this](int n) { stopped_.push_back(n); };
  server_->OnRestart = [this] { ++restarts_; };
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

std::string ServerTest::Get(std::string_view target, std::string_view user, std::string_view password) {
  int port = Port();
  std::string request = GetRequest(target, user, password);
  return OffThread([port, request] { return Exchange(port, request); });
}

void ServerTest::WriteFile(const std::string& relative, std::string_view content) {
  fs::path p = home_ + relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

bool ReadPart(int fd, std::string& buf, bool first, std::string& frame_out) {
  const std::string lead = std::string(first ? "" : "\r\n") + "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: ";
  if (!ReadAtLeast(fd, buf, lead.size())) return false;
  if (buf.compare(0, lead.size(), lead) != 0) return false;
  size_t end;
  while ((end = buf.find("\r\n\r\n", lead.size())) == std::string::npos)
    if (!ReadAtLeast(fd, buf, buf.size() + 1)) return false;
  std::string digits = buf.substr(lead.size(), end - lead.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  size_t n = std::stoul(digits);
  size_t start = end + 4;
  if (!ReadAtLeast(fd, buf, start + n)) return false;
  frame_out = buf.substr(start, n);
  buf.erase(0, start + n);
  return true;
}

}  // namespace lumotra::testing
