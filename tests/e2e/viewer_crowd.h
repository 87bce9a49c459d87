// Many MJPEG viewers served by one poll() loop on the calling thread, each
// reading whole parts with the benchmarks' multipart reader. A viewer whose
// answer came without a stream (the channel's cameras were still starting)
// asks again, as the live page does; so does one whose stream ended, as a
// player that reconnects would.
// Threads: one object per thread, the one that calls Add and Run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumotra::e2e {

struct CrowdViewer {
  std::string served_by;   // the value of the crowd's served-by header in the latest answer
  int requests = 0;        // requests sent
  int streams = 0;         // answers that were a multipart stream
  int streams_ended = 0;   // streams the server (or a proxy) closed
  int refused = 0;         // answers with another status, connections refused
  uint64_t parts = 0;      // complete parts over all its streams
  bool streaming = false;  // inside a stream now
};

class ViewerCrowd {
 public:
  // Called with every complete part's JPEG bytes, valid during the call.
  using PartHandler = std::function<void(int viewer, std::string_view jpeg)>;

  // Viewers ask 127.0.0.1:port for `target` with Basic credentials (none when
  // `user` is empty); `served_by_header` names a response header to record.
  ViewerCrowd(int port, std::string target, std::string user, std::string password,
              std::string served_by_header, PartHandler on_part);
  ~ViewerCrowd();
  ViewerCrowd(const ViewerCrowd&) = delete;
  ViewerCrowd& operator=(const ViewerCrowd&) = delete;

  // Adds `n` viewers; they connect on the next Run. Returns the first one's index.
  int Add(int n);
  // Serves the viewers until `done` holds (asked about every 50 ms) or `limit`
  // passes; the result is the last answer of `done`.
  bool Run(std::chrono::milliseconds limit, const std::function<bool()>& done);
  // Closes every connection.
  void CloseAll();

  int Size() const { return static_cast<int>(viewers_.size()); }
  const CrowdViewer& Viewer(int i) const;

 private:
  struct Connection;
  void Open(int i);
  void Receive(int i);
  void Close(int i, std::chrono::milliseconds retry_after);

  const int port_;
  const std::string request_;
  const std::string served_by_header_;
  const PartHandler on_part_;
  std::vector<CrowdViewer> viewers_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace lumotra::e2e
