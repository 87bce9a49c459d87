// The reference for the fan-out benchmarks: the least a server must do to
// fan one MJPEG channel out to many viewers. One epoll loop per thread (one
// thread per core by default, each with its own listening socket on the same
// port, so the kernel spreads the viewers), non-blocking sockets; every 1/fps
// a loop starts the latest frame on every viewer that has finished the
// previous one (a viewer still busy skips the frame), writing part header and
// frame with one sendmsg from one shared buffer. The wire format is that of
// the real server's streams; each frame carries the demo camera's stamp, taken
// at its tick, so the load tool reports this fan-out's latency too.
// Threads: Start/Stop/figures from one controlling thread; the loops on their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace lumotra::bench {

struct TBareFanoutFigures {
  double cpu_seconds = 0;      // the loop threads' CPU time, start to stop
  uint64_t bytes_written = 0;  // response headers, part headers and frames
  uint64_t parts = 0;          // parts written whole
  uint64_t skipped = 0;        // frames a busy viewer skipped
  uint64_t missed_ticks = 0;   // frame times the loop itself was too late for
  int viewers = 0;             // connections that asked for the stream
};

class TBareFanout {
 public:
  // Frames of `frame_bytes` (a JPEG start and end marker around filler), a
  // new one every 1/fps seconds. The loop ends by itself after max_seconds.
  TBareFanout(int frame_bytes, double fps, double max_seconds, int threads);
  ~TBareFanout();

  // Listens on 127.0.0.1 at an ephemeral port and starts the loops.
  void Start();
  int Port() const { return port_; }
  // Ends the loop, closes every connection; the figures are final after it.
  void Stop();
  const TBareFanoutFigures& Figures() const { return figures_; }

 private:
  struct Conn;
  void Loop(int listen_fd, TBareFanoutFigures& figures);

  std::vector<std::string> frames_;  // two alternating frames
  double fps_;
  double max_seconds_;
  int thread_count_;
  std::vector<int> listen_fds_;
  int stop_fd_ = -1;
  int port_ = 0;
  std::vector<std::thread> threads_;
  std::vector<TBareFanoutFigures> loop_figures_;
  TBareFanoutFigures figures_;
};

}  // namespace lumotra::bench
