// camera_farm: many MJPEG cameras in one process, for the many-camera rows of
// relay_bench. Camera k (1..N) answers GET /cam/k with a multipart stream of
// real JPEGs (the demo camera's test pattern, rendered once at start: a few
// distinct frames in turn), each carrying the demo camera's stamp, so the load
// tool measures the latency from the moment the farm sent the frame. The N
// cameras tick at the same rate with their phases spread evenly over the
// period, as independent cameras' are. One epoll loop; a viewer whose socket
// is still busy with the last frame skips the next one, as a camera would.
// Only loopback; the farm ends by itself after --seconds.
// With --flood 1 every camera floods instead: tiny JPEGs back to back, as fast
// as the viewer reads them (a camera gone wrong, for the "one camera floods"
// row).
//
//   camera_farm --port P --cameras N [--fps F] [--width W] [--height H] [--quality Q] [--noise N]
//               [--seconds S] [--flood 1]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_util.h"
#include "camera_stamp.h"
#include "democam/test_pattern.h"

using namespace lumotra;
using namespace lumotra::bench;

namespace {

constexpr int kDistinctFrames = 8;
const char kHead[] =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=farmboundary\r\n"
    "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";

struct Viewer {
  int fd = -1;
  int camera = 0;  // 0 until its request has been read
  std::string request;
  std::string pending;  // what is left of the part in flight
};

double Arg(const std::map<std::string, std::string>& args, const char* key, double fallback, double lo,
           double hi) {
  auto it = args.find(key);
  const double v = it == args.end() ? fallback : std::atof(it->second.c_str());
  return v < lo ? lo : v > hi ? hi : v;
}

// The camera a request names: /cam/<k>.
int RequestedCamera(const std::string& request, int cameras) {
  const size_t at = request.find(" /cam/");
  if (at == std::string::npos) return -1;
  const int k = std::atoi(request.c_str() + at + 6);
  return k >= 1 && k <= cameras ? k : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i] + 2] = argv[i + 1];
  if (!args.count("port") || !args.count("cameras")) {
    fprintf(stderr, "usage: camera_farm --port P --cameras N [--fps F] [--width W] [--height H] [--quality Q] "
                    "[--noise N] [--seconds S]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  RaiseFileLimit();
  const int port = static_cast<int>(Arg(args, "port", 0, 1, 65535));
  const int cameras = static_cast<int>(Arg(args, "cameras", 1, 1, 4096));
  const double fps = Arg(args, "fps", 25, 0.1, 100);
  const double seconds = Arg(args, "seconds", 600, 1, 3600);
  const bool flood = Arg(args, "flood", 0, 0, 1) > 0;
  // The flood's part: a tiny image of its own (start, a comment, end).
  const std::string tiny = std::string("\xFF\xD8\xFF\xFE", 4) + '\0' + '\x07' + "flood" + "\xFF\xD9";
  const std::string flood_part = "--farmboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                 std::to_string(tiny.size()) + "\r\n\r\n" + tiny + "\r\n";
  std::string flood_burst;
  while (flood_burst.size() < 64 * 1024) flood_burst += flood_part;
  democam::TTestPattern pattern(static_cast<int>(Arg(args, "width", 640, 16, 4096)),
                                static_cast<int>(Arg(args, "height", 480, 16, 4096)),
                                static_cast<int>(Arg(args, "quality", 80, 1, 100)),
                                static_cast<int>(Arg(args, "noise", 34, 0, 255)));
  std::vector<std::string> frames;
  for (int i = 0; i < kDistinctFrames; ++i) frames.push_back(pattern.Render(i, "00:00:00.000", ""));

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4096) != 0) {
    perror("camera_farm: listen");
    return 1;
  }
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listener;
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);

  std::unordered_map<int, std::unique_ptr<Viewer>> viewers;
  std::vector<std::vector<Viewer*>> watching(static_cast<size_t>(cameras) + 1);
  auto drop = [&](Viewer* v) {
    if (v->camera > 0) {
      auto& list = watching[static_cast<size_t>(v->camera)];
      for (auto& w : list)
        if (w == v) {
          w = list.back();
          list.pop_back();
          break;
        }
    }
    close(v->fd);
    viewers.erase(v->fd);
  };
  // Writes what is pending; false when the viewer is gone.
  auto pump = [](Viewer* v) {
    while (!v->pending.empty()) {
      const ssize_t n = send(v->fd, v->pending.data(), v->pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      v->pending.erase(0, static_cast<size_t>(n));
    }
    return true;
  };

  const double start = Seconds();
  const double period = 1.0 / fps;
  std::vector<int64_t> counters(static_cast<size_t>(cameras) + 1, 0);
  // Camera k's n-th frame is due at start + (n + (k - 1) / N) * period.
  int64_t round = 0;
  int next_camera = 1;
  auto due = [&] { return start + (double(round) + double(next_camera - 1) / cameras) * period; };
  std::vector<epoll_event> events(1024);
  while (Seconds() - start < seconds) {
    const double wait = flood ? 0.001 : due() - Seconds();
    const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()),
                             wait <= 0 ? 0 : static_cast<int>(wait * 1000) + 1);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        for (;;) {
          const int c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) break;
          setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          auto v = std::make_unique<Viewer>();
          v->fd = c;
          epoll_event e{};
          e.events = EPOLLIN | EPOLLOUT | EPOLLET;
          e.data.fd = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
          viewers.emplace(c, std::move(v));
        }
        continue;
      }
      auto it = viewers.find(fd);
      if (it == viewers.end()) continue;
      Viewer* v = it->second.get();
      if (events[i].events & EPOLLIN) {
        char buf[4096];
        bool gone = false;
        for (;;) {
          const ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) gone = true;
          if (r <= 0) break;
          if (v->camera == 0 && v->request.size() < 8192) v->request.append(buf, static_cast<size_t>(r));
        }
        if (!gone && v->camera == 0 && v->request.find("\r\n\r\n") != std::string::npos) {
          v->camera = RequestedCamera(v->request, cameras);
          if (v->camera < 0) {
            v->pending = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            pump(v);
            gone = true;
          } else {
            watching[static_cast<size_t>(v->camera)].push_back(v);
            v->pending = kHead;
          }
        }
        if (gone) {
          drop(v);
          continue;
        }
      }
      if (!pump(v)) drop(v);
    }
    // A flooding camera refills whatever its viewer has taken.
    if (flood) {
      std::vector<Viewer*> gone;
      for (auto& [fd, v] : viewers) {
        if (v->camera <= 0) continue;
        if (v->pending.empty()) v->pending = flood_burst;
        if (!pump(v.get())) gone.push_back(v.get());
      }
      for (Viewer* v : gone) drop(v);
    }
    // Every camera whose frame is due sends it to its idle viewers.
    while (!flood && due() <= Seconds()) {
      const size_t k = static_cast<size_t>(next_camera);
      if (!watching[k].empty()) {
        const int64_t count = ++counters[k];
        const std::string stamp = "lumotra-democam steady_us=" + std::to_string(MonotonicMicros()) +
                                  " frame=" + std::to_string(count);
        const std::string jpeg =
            democam::WithComment(frames[static_cast<size_t>(count) % frames.size()], stamp);
        const std::string part = "--farmboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                 std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
        std::vector<Viewer*> gone;
        for (Viewer* v : watching[k]) {
          if (!v->pending.empty()) continue;  // still busy: this frame is skipped
          v->pending = part;
          if (!pump(v)) gone.push_back(v);
        }
        for (Viewer* v : gone) drop(v);
      }
      if (++next_camera > cameras) {
        next_camera = 1;
        ++round;
      }
    }
  }
  for (auto& [fd, v] : viewers) close(fd);
  close(ep);
  close(listener);
  return 0;
}
