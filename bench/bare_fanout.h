// The reference for the fan-out benchmarks: the least a server must do to
// fan MJPEG channels out to many viewers. One epoll loop per thread (one
// thread per core by default, each with its own listening socket on the same
// port, so the kernel spreads the viewers), non-blocking sockets; every 1/fps
// a channel's loop starts the channel's latest frame on every viewer of it
// that has finished the previous one (a viewer still busy skips the frame),
// writing part header and frame with one sendmsg from one shared buffer.
// One channel is served by every loop, each on its own tick. With several
// channels each has its own tick, their phases spread evenly over the period
// as independent cameras' would be, and one loop serves all of a channel's
// viewers (a viewer whose request names the channel of another loop is
// handed to it), as each camera would fan its own viewers out: the viewer's
// channel is the request's `channel=` number (1 when absent or out of range).
// The wire format is that of the real server's streams; each frame carries
// the demo camera's stamp, taken at its tick, so the load tool reports this
// fan-out's latency too.
// With cameras (UseCameras) it is the bare relay instead: each channel's
// frames come from a camera on loopback, read by the channel's loop from one
// socket and cut at the JPEG start and end markers, and each frame as it is
// cut goes to the channel's viewers: the least a relay must do, since it
// receives every byte the cameras send.
// Threads: Start/Stop/figures from one controlling thread; the loops on their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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
  uint64_t camera_frames = 0;  // frames cut from the cameras' streams
  int viewers = 0;             // connections that asked for the stream
};

class TBareFanout {
 public:
  // Frames of `frame_bytes` (a JPEG start and end marker around filler), a
  // new one every 1/fps seconds on each of `channels` channels. The loops end
  // by themselves after max_seconds.
  TBareFanout(int frame_bytes, double fps, double max_seconds, int threads, int channels = 1);
  ~TBareFanout();

  // Before Start: channel c's frames come from 127.0.0.1:ports[c-1] (or
  // ports[0] for all), asked for with GET `path`, where "{channel}" becomes c.
  void UseCameras(std::vector<int> ports, std::string path);
  // Listens on 127.0.0.1 at an ephemeral port and starts the loops.
  void Start();
  int Port() const { return port_; }
  // Ends the loop, closes every connection; the figures are final after it.
  void Stop();
  const TBareFanoutFigures& Figures() const { return figures_; }

 private:
  struct Conn;
  struct Inbox;
  void Loop(int index, TBareFanoutFigures& figures);
  // The loop that serves `channel`'s viewers; -1: every loop serves its own.
  int OwnerOf(int channel) const;

  std::vector<std::string> frames_;  // two alternating frames
  std::vector<int> camera_ports_;    // empty: synthetic frames on a tick
  std::string camera_path_;
  double fps_;
  double max_seconds_;
  int thread_count_;
  int channels_;
  std::vector<int> listen_fds_;
  std::vector<std::unique_ptr<Inbox>> inboxes_;  // one per loop: viewers handed to it
  int stop_fd_ = -1;
  int port_ = 0;
  std::vector<std::thread> threads_;
  std::vector<TBareFanoutFigures> loop_figures_;
  TBareFanoutFigures figures_;
};

}  // namespace lumotra::bench
