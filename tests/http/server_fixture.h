// An in-process server on a test-owned owner loop, in a temporary home folder
// with a real database and a small web root; client work runs on other
// threads while the test thread serves the loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/owner_loop.h"
#include "http/http_server.h"
#include "http_client_support.h"

namespace lumotra::testing {

// Collects the lines the application logger writes while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> Lines() const;
  bool Contains(std::string_view text) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class ServerTest : public ::testing::Test {
 protected:
  static constexpr const char* kRootPassword = "root-pw";

  void SetUp() override;
  void TearDown() override;

  // Runs `work` on another thread, serving the owner loop until it is done.
  template <class F>
  auto OffThread(F work) -> decltype(work()) {
    auto future = std::async(std::launch::async, std::move(work));
    loop_.ServeUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return future.get();
  }
  // Serves the owner loop for `d`.
  void Serve(std::chrono::milliseconds d);

  std::string Get(std::string_view target, std::string_view user = "root",
                  std::string_view password = kRootPassword);
  void WriteFile(const std::string& relative, std::string_view content);
  void Deliver(int channel, std::string_view frame) {
    ASSERT_TRUE(server_->DeliverFrame(channel, frame.data(), static_cast<int>(frame.size())));
  }
  int Port() const { return server_->ListeningPort(); }

  std::string home_;
  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<OwnerLoop> loop_holder_ = std::make_unique<OwnerLoop>();
  OwnerLoop& loop_ = *loop_holder_;
  std::unique_ptr<THTTPServer> server_;
  std::vector<int> started_, stopped_;  // owner thread only
  int restarts_ = 0;
};

// Connects, asks for `target` as root and reads the answer's header block
// (`rest`: what came after it); -1 on failure. `rcvbuf` > 0 shrinks the
// client's receive buffer first (a viewer that stalls).
int OpenStream(int port, const std::string& target, const std::string& password, TParsedResponse* head,
               std::string* rest, int rcvbuf = 0);

// Reads one part of an MJPEG stream from `buf`/`fd`: the exact part header
// (with its leading CR LF unless first) and the frame bytes.
bool ReadPart(int fd, std::string& buf, bool first, std::string& frame_out);

}  // namespace lumotra::testing
