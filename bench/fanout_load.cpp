// fanout_load: opens N MJPEG viewer streams against a server on this machine
// and reports what they receive; in reference mode it serves a bare epoll
// fan-out of the same frames itself and reports that loop's CPU per GB.
//
//   fanout_load client --port P [--host 127.0.0.1] [--path /mjpeg?channel=1&fps=25]
//                      [--channels C] [--user U --password W] [--viewers N] [--warmup S] [--seconds S]
// With --channels C, "{channel}" in the path becomes 1 + viewer % C. Parts
// whose JPEG carries the demo camera's stamp also give latency figures.
//   fanout_load reference [--viewers N] [--warmup S] [--seconds S] [--frame-bytes B] [--fps F] [--threads T]
//                         [--channels C --path '/mjpeg?channel={channel}']
//                         [--camera-ports P1,P2,... --camera-path '/cam/{channel}']
// With camera ports the reference is the bare relay: channel c's frames come
// from the camera at 127.0.0.1:P<c> (one port: every channel's), cut by marker.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <thread>
#include <algorithm>

#include "bare_fanout.h"
#include "bench_util.h"
#include "fanout_client.h"

using namespace lumotra::bench;

namespace {

int Usage() {
  fprintf(stderr,
          "usage: fanout_load client --port P [--host H] [--path P] [--channels C] [--user U --password W] [--viewers N]\n"
          "                          [--warmup S] [--seconds S]\n"
          "       fanout_load reference [--viewers N] [--warmup S] [--seconds S] [--frame-bytes B] [--fps F]\n"
          "                             [--channels C --path '/mjpeg?channel={channel}']\n"
          "                             [--threads T (default: one per core)]\n"
          "                             [--camera-ports P1,P2,... --camera-path '/cam/{channel}' (the bare relay)]\n"
          "Hosts are loopback addresses only; at most 600 s per run.\n");
  return 2;
}

double Bounded(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  std::map<std::string, std::string> args;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key.rfind("--", 0) != 0) return Usage();
    args[key.substr(2)] = argv[i + 1];
  }
  if ((argc - 2) % 2 != 0) return Usage();
  auto get = [&](const char* key, const std::string& fallback) {
    auto it = args.find(key);
    return it == args.end() ? fallback : it->second;
  };

  signal(SIGPIPE, SIG_IGN);
  try {
    RaiseFileLimit();
    TLoadOptions o;
    o.viewers = static_cast<int>(Bounded(std::stod(get("viewers", "1")), 1, 20000));
    o.warmup_seconds = Bounded(std::stod(get("warmup", "2")), 0, 60);
    o.seconds = Bounded(std::stod(get("seconds", "10")), 0.5, 600);
    o.host = get("host", "127.0.0.1");
    o.path = get("path", "/mjpeg?channel=1&fps=25");
    o.channels = static_cast<int>(Bounded(std::stod(get("channels", "1")), 1, 20000));
    o.user = get("user", "");
    o.password = get("password", "");

    if (mode == "client") {
      o.port = std::stoi(get("port", "0"));
      TLoadResult r = RunLoad(o);
      fputs(FormatLoadResult(r).c_str(), stdout);
      return 0;
    }
    if (mode == "reference") {
      const int frame_bytes = static_cast<int>(Bounded(std::stod(get("frame-bytes", "50000")), 4, 16 << 20));
      const double fps = Bounded(std::stod(get("fps", "25")), 0.1, 1000);
      const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
      const int threads = static_cast<int>(Bounded(std::stod(get("threads", std::to_string(cores))), 1, 64));
      const int channels = std::min(o.channels, 1024);
      TBareFanout server(frame_bytes, fps, o.warmup_seconds + o.seconds + 10, threads, channels);
      std::vector<int> camera_ports;
      {
        std::stringstream list(get("camera-ports", ""));
        std::string item;
        while (std::getline(list, item, ',')) camera_ports.push_back(std::stoi(item));
      }
      const bool relay = !camera_ports.empty();
      if (relay) server.UseCameras(camera_ports, get("camera-path", "/video.mjpg"));
      server.Start();
      o.host = "127.0.0.1";
      o.port = server.Port();
      TLoadResult r = RunLoad(o);
      server.Stop();
      const TBareFanoutFigures& f = server.Figures();
      const double gb = double(r.total_bytes) / 1e9;
      fputs(FormatLoadResult(r).c_str(), stdout);
      printf("bare %s (%d-byte frames at %.1f fps, %d threads, %d channels, %llu camera frames cut): %d viewers, "
             "%llu parts, %llu skipped, %llu late ticks, CPU %.3f s for "
             "%.3f GB delivered: %.3f CPU s/GB\n",
             relay ? "relay" : "fan-out", frame_bytes, fps, threads, channels,
             static_cast<unsigned long long>(f.camera_frames), f.viewers, static_cast<unsigned long long>(f.parts),
             static_cast<unsigned long long>(f.skipped), static_cast<unsigned long long>(f.missed_ticks),
             f.cpu_seconds, gb, gb > 0 ? f.cpu_seconds / gb : 0.0);
      printf("REFERENCE cpu=%.3f gb=%.6f cpu_per_gb=%.4f parts=%llu skipped=%llu written=%llu\n", f.cpu_seconds, gb,
             gb > 0 ? f.cpu_seconds / gb : 0.0, static_cast<unsigned long long>(f.parts),
             static_cast<unsigned long long>(f.skipped), static_cast<unsigned long long>(f.bytes_written));
      return 0;
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "fanout_load: %s\n", e.what());
    return 1;
  }
  return Usage();
}
