#include "http/camera_check.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>

#include "camera/camera_requests.h"
#include "camera/socket_ops.h"

namespace lumotra {
namespace {

using Clock = std::chrono::steady_clock;

TCameraCheckResult Failed(std::string reason) {
  TCameraCheckResult r;
  r.reason = std::move(reason);
  return r;
}

// The value of header `name` (case ignored) in the header block, or "".
std::string HeaderValue(std::string_view head, std::string_view name) {
  size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string_view::npos) {
    pos += 2;
    std::string_view line = head.substr(pos, head.find("\r\n", pos) - pos);
    if (line.size() > name.size() && line[name.size()] == ':') {
      bool same = true;
      for (size_t i = 0; i < name.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(line[i])) ==
               std::tolower(static_cast<unsigned char>(name[i]));
      if (same) {
        std::string_view value = line.substr(name.size() + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
      }
    }
  }
  return {};
}

}  // namespace

std::optional<TCameraCheckResult> JudgeCameraAnswer(std::string_view bytes, bool ended,
                                                    size_t max_bytes) {
  if (bytes.empty()) return ended ? std::optional(Failed("closed")) : std::nullopt;
  // Anything but an HTTP answer is no image stream, whatever follows.
  constexpr std::string_view kHttp = "HTTP/1.";
  if (bytes.substr(0, kHttp.size()) != kHttp.substr(0, std::min(bytes.size(), kHttp.size())))
    return Failed("not_image");
  const size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    if (bytes.size() >= max_bytes) return Failed("too_large");
    return ended ? std::optional(Failed("not_image")) : std::nullopt;
  }
  const std::string_view head = bytes.substr(0, head_end);
  const size_t space = head.find(' ');
  int status = 0;
  for (size_t i = space + 1; space != std::string_view::npos && i < head.size() && i < space + 4;
       ++i) {
    if (!std::isdigit(static_cast<unsigned char>(head[i]))) return Failed("not_image");
    status = status * 10 + (head[i] - '0');
  }
  if (status < 100) return Failed("not_image");
  if (status != 200) {
    TCameraCheckResult r = Failed("http");
    r.http_status = status;
    if (status == 401) {
      const std::string challenge = HeaderValue(head, "WWW-Authenticate");
      r.auth_scheme = challenge.substr(0, std::min<size_t>(challenge.find(' '), 32));
    }
    return r;
  }
  const std::string_view body = bytes.substr(head_end + 4);
  const size_t soi = body.find("\xFF\xD8");
  const size_t eoi = soi == std::string_view::npos ? soi : body.find("\xFF\xD9", soi + 2);
  if (eoi != std::string_view::npos) {
    TCameraCheckResult r;
    r.image = std::string(body.substr(soi, eoi + 2 - soi));
    return r;
  }
  if (bytes.size() >= max_bytes) return Failed("too_large");
  if (ended) return Failed("not_image");
  return std::nullopt;
}

TCameraCheckResult CheckCamera(const std::string& host, int port, const std::string& path,
                               const std::string& user, const std::string& password,
                               const TCameraCheckLimits& limits) {
  const Clock::time_point start = Clock::now();
  const uint32_t address = ResolveHost(host);
  if (address == INADDR_NONE && host != "255.255.255.255") return Failed("name_not_found");
  TConnectLimits connect_limits;
  connect_limits.deadline = start + limits.connect;
  int fd = -1;
  if (ConnectPolled(MakeAddress(address, port), connect_limits, &fd) != TConnectResult::kConnected)
    return Failed(Clock::now() >= connect_limits.deadline ? "no_answer" : "refused");
  std::optional<TCameraCheckResult> verdict;
  if (!SendOnce(fd, BuildVideoRequest(host, port, path, user, password)))
    verdict = Failed("closed");
  std::string bytes;
  const Clock::time_point deadline = start + limits.answer;
  while (!verdict) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      verdict = Failed("no_answer");
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[16384];
    const size_t room =
        std::min(sizeof buf, limits.max_bytes - std::min(limits.max_bytes, bytes.size()));
    const ssize_t n = room ? read(fd, buf, room) : 0;
    if (n > 0) bytes.append(buf, static_cast<size_t>(n));
    verdict = JudgeCameraAnswer(bytes, n <= 0, limits.max_bytes);
  }
  close(fd);
  return *verdict;
}

}  // namespace lumotra
