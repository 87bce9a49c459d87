/*
 * Tries a camera address once and reports the first picture or the reason there is none.
 * CheckCamera resolves the host, connects, sends the video request and then feeds each block it
 * reads to a TJudge until that gives a verdict or time runs out. The judge keeps the reader and
 * the byte count between calls, so blocks must arrive in order; JudgeCameraAnswer runs the same
 * judge over bytes already at hand.
 */
#include "http/camera_check.h"

#include <poll.h>
#include <unistd.h>

#include <vector>

#include "camera/answer_reader.h"
#include "camera/camera_requests.h"
#include "camera/digest_auth.h"
#include "camera/socket_ops.h"

namespace lumotra {
namespace {

using Clock = std::chrono::steady_clock;

TCameraCheckResult Failed(std::string reason) {
  TCameraCheckResult r;
  r.reason = std::move(reason);
  return r;
}

// Reads the answer as the camera side does (head, chunked coding, parts, JPEG
// structure) and says what it shows once it shows anything.
class TJudge {
 public:
  explicit TJudge(size_t max_bytes) : max_bytes_(max_bytes) {}

  std::optional<TCameraCheckResult> Feed(std::string_view bytes, bool ended) {
    received_ += bytes.size();
    if (!bytes.empty()) reader_.Feed(bytes.data(), static_cast<int>(bytes.size()));
    // One block can hold several events, so the reader is drained until it gives a verdict or asks
    // for more.
    for (;;) {
      switch (reader_.Next()) {
        case TAnswerEvent::kNeedMore:
          // The cap is tested only when the reader wants more bytes, so a picture completed by the
          // block that reaches the cap still counts.
          if (received_ >= max_bytes_) return Failed("too_large");
          if (!ended) return std::nullopt;
          return Failed(received_ == 0 ? "closed" : "not_image");
        case TAnswerEvent::kHead:
          // Integer division keeps the hundreds: 204 gives 2 and goes on, while 301 and 401 end
          // the check.
          if (reader_.Head().status / 100 != 2) return StatusFailure(reader_.Head());
          continue;
        case TAnswerEvent::kFrame: {
          TCameraCheckResult r;
          r.image.assign(reinterpret_cast<const char*>(reader_.FrameData()), reader_.FrameSize());
          return r;
        }
        case TAnswerEvent::kEnd:
          return Failed("not_image");
        case TAnswerEvent::kBad:
          return Failed(reader_.Fault() == TAnswerFault::kTooLarge ? "too_large" : "not_image");
      }
    }
  }

 private:
  static TCameraCheckResult StatusFailure(const TAnswerHead& head) {
    TCameraCheckResult r = Failed("http");
    r.http_status = head.status;
    if (head.status == 401) r.auth_scheme = AskedScheme(ParseChallenges(head.challenges));
    return r;
  }

  const size_t max_bytes_;
  size_t received_ = 0;
  TCameraAnswerReader reader_;
};

}  // namespace

// Starts a fresh judge each time, so bytes must hold the answer from its first byte, not just the
// latest block.
std::optional<TCameraCheckResult> JudgeCameraAnswer(std::string_view bytes, bool ended,
                                                    size_t max_bytes) {
  return TJudge(max_bytes).Feed(bytes, ended);
}

TCameraCheckResult CheckCamera(const std::string& host, int port, const std::string& path,
                               const std::string& user, const std::string& password,
                               const TCameraCheckLimits& limits) {
  // Taken before the name lookup, so both limits include it: with the defaults, a lookup of 2 s
  // leaves 3 s for connecting.
  const Clock::time_point start = Clock::now();
  const std::vector<TAddress> addresses = ResolveHost(host, port);
  if (addresses.empty()) return Failed("name_not_found");
  TConnectLimits connect_limits;
  connect_limits.deadline = start + limits.connect;
  int fd = -1;
  TConnectResult connected = TConnectResult::kFailed;
  for (const TAddress& address : addresses) {  // in the resolver's order, as the camera side
    connected = ConnectPolled(address, connect_limits, &fd);
    // A timeout also ends the loop, since the addresses share one deadline; only a failed attempt
    // moves on to the next.
    if (connected != TConnectResult::kFailed) break;
  }
  if (connected != TConnectResult::kConnected)
    return Failed(connected == TConnectResult::kTimedOut ? "no_answer" : "refused");
  TJudge judge(limits.max_bytes);
  std::optional<TCameraCheckResult> verdict;
  if (!SendOnce(fd, BuildVideoRequest(host, port, path, BasicAuthorization(user, password))))
    verdict = Failed("closed");
  const Clock::time_point deadline = start + limits.answer;
  while (!verdict) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      verdict = Failed("no_answer");
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted wait goes back to the top, where the time left is worked out
    // again and an expired deadline becomes the verdict.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[16384];
    const ssize_t n = read(fd, buf, sizeof buf);
    // End of stream and a read error both arrive as ended with no bytes, for which the judge
    // always returns a verdict.
    verdict = judge.Feed(std::string_view(buf, n > 0 ? static_cast<size_t>(n) : 0), n <= 0);
  }
  close(fd);
  return *verdict;
}

}  // namespace lumotra
