/*
 * Drives a set of HTTP clients from one loop and counts what each gets. Run opens the connections
 * that are due, polls the open sockets and passes readable ones to Receive, which feeds the bytes
 * to the multipart reader and acts on its state. Ends and failures go through Close, or the
 * failure branch of Open, which set the time of the next attempt for Run to honour. One index
 * addresses a viewer's counters and its connection, and the counters outlive reconnects.
 */
#include "viewer_crowd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "multipart_counter.h"
#include "text/base64.h"

namespace lumotra::e2e {
namespace {
using Clock = std::chrono::steady_clock;
// A frame of the demo camera is far below this; the whole part is kept.
constexpr size_t kMaxFrame = 8 << 20;
constexpr size_t kMaxHead = 16 << 10;
}  // namespace

struct ViewerCrowd::Connection {
  int fd = -1;
  // Run opens the viewer once this time has passed; the default is the clock's epoch, so a new
  // viewer is due at once.
  Clock::time_point open_at{};
  std::string head;  // the response head as received, until its blank line
  bool head_done = false;
  bench::TMultipartCounter reader;
};

ViewerCrowd::ViewerCrowd(int port, std::string target, std::string user, std::string password,
                         std::string served_by_header, PartHandler on_part)
    : port_(port),
      request_("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
               (user.empty() ? "" : "Authorization: Basic " + EncodeBase64(user + ":" + password) + "\r\n") +
               "\r\n"),
      served_by_header_(std::move(served_by_header)),
      on_part_(std::move(on_part)) {}

ViewerCrowd::~ViewerCrowd() { CloseAll(); }

int ViewerCrowd::Add(int n) {
  const int first = Size();
  for (int i = 0; i < n; ++i) {
    // Both vectors grow together, since an index must name the same viewer in each.
    viewers_.emplace_back();
    connections_.push_back(std::make_unique<Connection>());
  }
  return first;
}

const CrowdViewer& ViewerCrowd::Viewer(int i) const { return viewers_.at(i); }

void ViewerCrowd::CloseAll() {
  for (int i = 0; i < Size(); ++i) Close(i, std::chrono::milliseconds(0));
}

void ViewerCrowd::Open(int i) {
  Connection& c = *connections_[i];
  CrowdViewer& v = viewers_[i];
  // A fresh state drops the old head and reader, so bytes of an ended stream cannot mix with the
  // new answer.
  c = Connection{};
  c.reader.KeepBodyHead(kMaxFrame);
  // Captures the index, not a reference to the viewer: a later Add may reallocate `viewers_`.
  c.reader.OnPart = [this, i](std::string_view jpeg) {
    ++viewers_[i].parts;
    if (on_part_) on_part_(i, jpeg);
  };
  ++v.requests;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Loopback: the connect and the small request complete at once.
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      send(fd, request_.data(), request_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request_.size())) {
    if (fd >= 0) close(fd);
    ++v.refused;
    c.open_at = Clock::now() + std::chrono::milliseconds(250);
    return;
  }
  // Set only after the blocking connect and send; from here on a recv without data must return
  // EAGAIN instead of stalling the other viewers.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  c.fd = fd;
}

void ViewerCrowd::Close(int i, std::chrono::milliseconds retry_after) {
  Connection& c = *connections_[i];
  CrowdViewer& v = viewers_[i];
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  // Counted only if the stream had begun, so a refused or streamless answer does not add an ended
  // one.
  if (v.streaming) ++v.streams_ended;
  v.streaming = false;
  c.open_at = Clock::now() + retry_after;
}

void ViewerCrowd::Receive(int i) {
  Connection& c = *connections_[i];
  CrowdViewer& v = viewers_[i];
  // One buffer serves all connections, because its bytes are used up before this call returns.
  static thread_local std::vector<char> buffer(256 * 1024);
  const ssize_t n = recv(c.fd, buffer.data(), buffer.size(), 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    Close(i, std::chrono::milliseconds(100));
    return;
  }
  if (!c.head_done) {
    c.head.append(buffer.data(), std::min<size_t>(n, kMaxHead));
    const size_t end = c.head.find("\r\n\r\n");
    if (end != std::string::npos) {
      c.head_done = true;
      // Keeps the last header's line end and drops the blank line: "A: 1\r\n\r\n" is found at 4
      // and cut to 6 bytes.
      c.head.resize(end + 2);
      std::istringstream lines(c.head);
      for (std::string line; std::getline(lines, line);) {
        if (line.size() > served_by_header_.size() && line[served_by_header_.size()] == ':' &&
            strncasecmp(line.c_str(), served_by_header_.c_str(), served_by_header_.size()) == 0) {
          std::string value = line.substr(served_by_header_.size() + 1);
          while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
          while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
          v.served_by = value;
        }
      }
    }
  }
  c.reader.Feed(buffer.data(), static_cast<size_t>(n));
  using State = bench::TMultipartCounter::State;
  switch (c.reader.state()) {
    case State::kResponseHeader:
      break;
    case State::kStreaming:
      // The state stays kStreaming over many reads, so only the first one counts.
      if (!v.streaming) ++v.streams;
      v.streaming = true;
      break;
    case State::kNotAStream:  // no picture yet: ask again a moment later
      Close(i, std::chrono::milliseconds(250));
      break;
    case State::kHttpError:
    case State::kFramingError:
      ++v.refused;
      Close(i, std::chrono::milliseconds(500));
      break;
  }
}

bool ViewerCrowd::Run(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + limit;
  // Due at once, so `done` is asked before the first connection is opened.
  auto next_check = Clock::now();
  bool finished = false;
  std::vector<pollfd> polled;
  std::vector<int> owner;
  while (Clock::now() < deadline) {
    const auto now = Clock::now();
    if (now >= next_check) {
      finished = done();
      if (finished) break;
      next_check = now + std::chrono::milliseconds(50);
    }
    polled.clear();
    owner.clear();
    for (int i = 0; i < Size(); ++i) {
      if (connections_[i]->fd < 0 && connections_[i]->open_at <= now) Open(i);
      if (connections_[i]->fd >= 0) {
        polled.push_back(pollfd{connections_[i]->fd, POLLIN, 0});
        owner.push_back(i);
      }
    }
    // With no open socket this simply sleeps up to 20 ms, which keeps the loop from spinning while
    // viewers wait to retry.
    if (poll(polled.data(), polled.size(), 20) <= 0) continue;
    for (size_t k = 0; k < polled.size(); ++k)
      if (polled[k].revents & (POLLIN | POLLHUP | POLLERR)) Receive(owner[k]);
  }
  return finished;
}

}  // namespace lumotra::e2e
