/*
 * A small blocking HTTP client for tests against a server on the loopback address. Connect starts
 * a fresh exchange, Send writes the request, and the reading methods all go through ReadSome,
 * which appends whatever arrives to one buffer. That buffer grows until the next Connect, so the
 * readers look at everything received so far, not just the newest bytes. The free functions build
 * requests and take raw responses apart without touching a socket, and Exchange joins the two
 * halves for a single request.
 */
#include "support/http_client.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "support/loopback.h"
#include "text/base64.h"

namespace lumotra::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Negative once the deadline has passed; ReadSome turns that into a poll that does not wait.
std::chrono::milliseconds Left(Clock::time_point until) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
}

}  // namespace

std::string BasicAuthorization(std::string_view user, std::string_view password) {
  return "Basic " + EncodeBase64(std::string(user) + ":" + std::string(password));
}

std::string GetRequest(std::string_view target, std::string_view user, std::string_view password,
                       std::string_view method) {
  // No Connection header is sent, so a caller that reads to the end depends on the server closing,
  // or else waits out its limit.
  std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!user.empty()) r += "Authorization: " + BasicAuthorization(user, password) + "\r\n";
  return r + "\r\n";
}

// Gives the first match with the spaces around its value removed. A missing header and one with an
// empty value both come back as an empty string.
std::string HttpResponse::Header(std::string_view name) const {
  // Starting at the first line break skips the status line.
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const size_t end = head.find("\r\n", pos + 2);
    std::string_view line(head.data() + pos + 2, (end == std::string::npos ? head.size() : end) - pos - 2);
    const size_t colon = line.find(':');
    // Comparing lengths first stops "Content" from matching "Content-Length"; a line without a
    // colon gives npos and never matches.
    if (colon == name.size() && strncasecmp(line.data(), name.data(), colon) == 0) {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
      return std::string(v);
    }
    pos = end;
  }
  return {};
}

HttpResponse ParseResponse(const std::string& raw) {
  HttpResponse r;
  const size_t end = raw.find("\r\n\r\n");
  // Without a blank line all of the input becomes the head and the body stays empty.
  r.head = raw.substr(0, end);
  if (end != std::string::npos) r.body = raw.substr(end + 4);
  // The code starts at offset 9, just after "HTTP/1.1 ".
  if (r.head.rfind("HTTP/", 0) == 0 && r.head.size() > 12) r.status = std::atoi(r.head.c_str() + 9);
  return r;
}

HttpClient::~HttpClient() { Close(); }

HttpClient::HttpClient(HttpClient&& other) noexcept
    : port_(other.port_),
      source_(std::move(other.source_)),
      fd_(std::exchange(other.fd_, -1)),
      peer_closed_(other.peer_closed_),
      data_(std::move(other.data_)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    Close();
    port_ = other.port_;
    source_ = std::move(other.source_);
    // Leaves -1 behind, so the other object's destructor does not close the descriptor taken over
    // here.
    fd_ = std::exchange(other.fd_, -1);
    peer_closed_ = other.peer_closed_;
    data_ = std::move(other.data_);
  }
  return *this;
}

// Can be called repeatedly. Received data is kept and stays readable until the next Connect.
void HttpClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool HttpClient::Connect() {
  Close();
  data_.clear();
  peer_closed_ = false;
  fd_ = ConnectLoopback(port_, source_);
  return fd_ >= 0;
}

bool HttpClient::Send(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the whole test program. A send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool HttpClient::Open(std::string_view target, std::string_view user, std::string_view password) {
  return Connect() && Send(GetRequest(target, user, password));
}

// False covers a timeout, an error and the end of the stream; only peer_closed_ tells the end from
// the others.
bool HttpClient::ReadSome(std::chrono::milliseconds limit) {
  if (fd_ < 0 || peer_closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    // Clamped because poll takes a negative timeout as "wait forever".
    ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(limit.count(), 0)));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  char buf[65536];
  ssize_t n;
  do {
    n = ::recv(fd_, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    peer_closed_ = true;  // an orderly end or a reset: either way nothing more comes
    return false;
  }
  data_.append(buf, static_cast<size_t>(n));
  return true;
}

bool HttpClient::ReadMore(std::chrono::milliseconds limit) { return ReadSome(limit); }

bool HttpClient::ReadAtLeast(size_t n, std::chrono::milliseconds limit) {
  // Counts from what is already held: with 100 bytes in the buffer and n = 50 it waits for 150.
  return ReadUntilSize(data_.size() + n, limit);
}

bool HttpClient::ReadUntilSize(size_t total, std::chrono::milliseconds limit) {
  // The deadline is fixed once, so a slow trickle of small reads cannot stretch the limit.
  const auto until = Clock::now() + limit;
  while (data_.size() < total)
    if (!ReadSome(Left(until))) return false;
  return true;
}

bool HttpClient::ReadUntil(std::string_view marker, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  // A marker already in the buffer succeeds without reading, and bytes after it may be there as
  // well.
  while (data_.find(marker) == std::string::npos)
    if (!ReadSome(Left(until))) return false;
  return true;
}

bool HttpClient::ReadToEnd(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (ReadSome(Left(until))) {
  }
  // False when the limit ran out first; what came until then is still in the buffer.
  return peer_closed_;
}

std::string Exchange(int port, std::string_view request, const std::string& source,
                     std::chrono::milliseconds limit) {
  HttpClient client(port, source);
  if (!client.Connect() || !client.Send(request)) return {};
  // The result is ignored on purpose: an endless stream never closes, and its bytes up to the
  // limit are the answer.
  client.ReadToEnd(limit);
  return std::move(client.Data());
}

HttpResponse HttpGet(int port, std::string_view target, std::string_view user, std::string_view password,
                     const std::string& source) {
  return ParseResponse(Exchange(port, GetRequest(target, user, password), source));
}

std::vector<std::string> SplitMjpegParts(const std::string& response) {
  std::vector<std::string> parts;
  const size_t head_end = response.find("\r\n\r\n");
  if (head_end == std::string::npos) return parts;
  const std::string body = response.substr(head_end + 4);
  size_t pos = 0;
  for (;;) {
    const size_t cl = body.find("Content-Length:", pos);
    if (cl == std::string::npos) break;
    // 15 is the length of "Content-Length:", and strtoul skips the space after it.
    const size_t len = std::strtoul(body.c_str() + cl + 15, nullptr, 10);
    const size_t start = body.find("\r\n\r\n", cl);
    // A last part cut off in the middle is dropped, so only complete ones are counted.
    if (start == std::string::npos || start + 4 + len > body.size()) break;
    parts.push_back(body.substr(start + 4, len));
    // Jumps over the frame by its length, so frame bytes that look like a header are not taken for
    // one.
    pos = start + 4 + len;
  }
  return parts;
}

}  // namespace lumotra::testing
