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
#include "support/event_hooks.h"
#include "support/http_client.h"
#include "support/resources.h"
#include "support/virtual_clock.h"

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
  // Serves the owner loop until `done()` holds (checked at least every 50 ms);
  // false when `limit` passed first.
  bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kReadLimit);

  // A whole answer, and the pauses the server took on the virtual clock
  // before the answer ended.
  struct TimedAnswer {
    HttpResponse response;
    std::vector<std::chrono::nanoseconds> pauses;
  };
  // Sends a GET from a client thread (from loopback address `from`, or the
  // default one) while this thread serves the owner loop; whenever the server
  // pauses, moves `clock` to the pause's end.
  TimedAnswer GetOnClock(VirtualClock& clock, std::string_view target,
                         std::string_view user = "root", std::string_view password = kRootPassword,
                         const std::string& from = {});

  std::string Get(std::string_view target, std::string_view user = "root",
                  std::string_view password = kRootPassword);
  void WriteFile(const std::string& relative, std::string_view content);
  // Opens a stream and reads its header block into `head`; Data() keeps what
  // came after it. A failure leaves the client closed (Fd() < 0). Client side
  // only: call it off the owner thread (OffThread).
  HttpClient OpenStream(const std::string& target, HttpResponse* head);
  // Counts the parts a stream delivers during `span`, serving the loop meanwhile.
  int CountParts(const std::string& target, std::chrono::milliseconds span);
  void Deliver(int channel, std::string_view frame) {
    ASSERT_TRUE(server_->Channels().DeliverFrame(channel, frame.data(), static_cast<int>(frame.size())));
  }
  int Port() const { return server_->ListeningPort(); }

  std::string home_;
  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<OwnerLoop> loop_holder_ = std::make_unique<OwnerLoop>();
  OwnerLoop& loop_ = *loop_holder_;
  TEventHooks events_;  // the server's events: outlives the server
  std::unique_ptr<THTTPServer> server_;
  std::vector<int> started_, stopped_;  // owner thread only
  int restarts_ = 0;
};

// Connects, asks for `target` as root and reads the answer's header block into
// `head` (Data() keeps what came after it); a failure leaves the client closed
// (Fd() < 0). `rcvbuf` > 0 shrinks the client's receive buffer first (a viewer
// that stalls). Client side only: off the owner thread.
HttpClient OpenStream(int port, const std::string& target, const std::string& password, HttpResponse* head,
                      int rcvbuf = 0);

// Reads one part of an MJPEG stream from `client`, whose Data() starts where
// the part does: checks the exact part header (with its leading CR LF unless
// first), takes the frame bytes out, and removes the part from Data(). A
// `limit` of 0 takes only a part whose bytes are all there already.
bool ReadPart(HttpClient& client, bool first, std::string& frame_out,
              std::chrono::milliseconds limit = kReadLimit);

}  // namespace lumotra::testing
