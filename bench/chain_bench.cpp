// chain_bench: relays chained on loopback through the real executables. One
// demo camera; an origin relay pulls it; two edge relays take the origin's
// stream of channel 1 as their camera. Each relay has its own temporary home
// folder and database. Three runs, each against freshly started servers:
//   hops:   a few viewers at each point at once (camera, origin, edge): the
//           camera-to-viewer latency at each, and what each relay hop adds.
//           The edges and the hop viewers ask for the camera's rate unless
//           told otherwise: a relay sends a stream at that rate each frame as
//           it arrives, while a stream slower than the camera waits for its
//           turn (up to one of its periods) and a faster one also gets
//           repetitions, which an edge passes on as frames of its own;
//   direct: N viewers on the origin alone (edges not running);
//   chain:  the same N viewers split over the two edges; the origin serves
//           two streams.
// It prints each run's load figures and the CPU seconds each server spent in
// the measured window.
//
//   chain_bench [--viewers 200] [--hop-viewers 5] [--seconds 10] [--warmup 3] [--fps 25]
//               [--edge-fps F] [--hop-fps F] [--width 640] [--height 480] [--quality 80] [--noise 34]
//   (--edge-fps and --hop-fps: the camera's --fps unless given)
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "chain_support.h"
#include "e2e_support.h"
#include "fanout_client.h"
#include "guarded_child.h"

using namespace lumotra;
using namespace lumotra::bench;
using e2e::TempHome;

namespace {

// Every option is a number within bounds; a value outside is brought inside.
struct Options {
  double viewers = 200, hop_viewers = 5;
  double seconds = 10, warmup = 3;
  double fps = 25, edge_fps = 0, hop_fps = 0;  // 0: the camera's rate
  double width = 640, height = 480, quality = 80, noise = 34;
};

struct Knob {
  const char* name;
  double Options::*field;
  double low, high;
};
constexpr Knob kKnobs[] = {
    {"--viewers", &Options::viewers, 2, 5000},   {"--hop-viewers", &Options::hop_viewers, 1, 100},
    {"--seconds", &Options::seconds, 1, 600},    {"--warmup", &Options::warmup, 0, 60},
    {"--fps", &Options::fps, 1, 100},            {"--edge-fps", &Options::edge_fps, 0, 100},
    {"--hop-fps", &Options::hop_fps, 0, 100},
    {"--width", &Options::width, 16, 4096},      {"--height", &Options::height, 16, 4096},
    {"--quality", &Options::quality, 1, 100},    {"--noise", &Options::noise, 0, 255},
};

// False on an unknown option or a value that is not a number.
bool ParseOptions(int argc, char** argv, Options& o) {
  if (argc % 2 == 0) return false;
  for (int i = 1; i < argc; i += 2) {
    const Knob* knob = nullptr;
    for (const Knob& k : kKnobs)
      if (std::string(argv[i]) == k.name) knob = &k;
    char* end = nullptr;
    const double v = knob ? std::strtod(argv[i + 1], &end) : 0;
    if (!knob || end == argv[i + 1] || *end) return false;
    o.*knob->field = std::clamp(v, knob->low, knob->high);
  }
  if (o.edge_fps == 0) o.edge_fps = o.fps;
  if (o.hop_fps == 0) o.hop_fps = o.fps;
  return true;
}

constexpr char kEdgeUser[] = "edge";

// A relay's home folder, kept for every run; its server runs per run.
struct Relay {
  TempHome home;
  int port = e2e::FreePort();
  std::unique_ptr<TGuardedChild> server;

  Relay() { AddScratchFolder(home.Path()); }
  ~Relay() {
    server.reset();
    ForgetScratchFolder(home.Path());
  }
  void Start() {
    server = std::make_unique<TGuardedChild>(std::vector<std::string>{LUMOTRA_BIN}, home.Path() + "/server.out",
                                             std::map<std::string, std::string>{{"LUMOTRA_HOME", home.Path()}});
    if (!e2e::WaitForPort(port, std::chrono::seconds(30)))
      throw std::runtime_error("a relay did not start; see " + home.Path() + "/server.out");
  }
  int Stop() {
    const int status = server ? server->Stop() : 0;
    server.reset();
    return status;
  }
  double CpuSeconds() const { return server ? ProcessCpuSeconds(server->Pid()) : 0; }
};

// Viewers of one point of the chain.
TLoadOptions Viewers(int port, const std::string& path, const std::string& password, int n, double warmup,
                     double seconds) {
  TLoadOptions o;
  o.port = port;
  o.path = path;
  if (!password.empty()) {
    o.user = "root";
    o.password = password;
  }
  o.viewers = n;
  o.warmup_seconds = warmup;
  o.seconds = seconds;
  return o;
}

// Runs the loads at once, each on its own thread; results in the same order.
std::vector<TLoadResult> RunTogether(const std::vector<TLoadOptions>& loads) {
  std::vector<std::future<TLoadResult>> running;
  for (const auto& o : loads) running.push_back(std::async(std::launch::async, [o] { return RunLoad(o); }));
  std::vector<TLoadResult> results;
  for (auto& r : running) results.push_back(r.get());
  return results;
}

// CPU seconds of each relay between the window's two ends, read on a thread
// of its own while the loads run.
class CpuWindow {
 public:
  CpuWindow(std::vector<Relay*> relays, double start, double end)
      : thread_([this, relays, start, end] {
          std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, start - Seconds())));
          std::vector<double> before;
          for (Relay* r : relays) before.push_back(r->CpuSeconds());
          std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, end - Seconds())));
          for (size_t k = 0; k < relays.size(); ++k) seconds.push_back(relays[k]->CpuSeconds() - before[k]);
        }) {}
  std::vector<double> Join() {
    if (thread_.joinable()) thread_.join();
    return seconds;
  }

 private:
  std::vector<double> seconds;
  std::thread thread_;
};

struct Row {
  std::string run, where;
  TLoadResult load;
  std::string cpu;  // the servers' CPU in the window
};

void PrintRow(const Row& r) {
  printf("\n== %s, viewers on %s\n%s%s\n", r.run.c_str(), r.where.c_str(), FormatLoadResult(r.load).c_str(),
         r.cpu.c_str());
  fflush(stdout);
}

std::string CpuText(const char* name, double seconds, double window) {
  char text[128];
  snprintf(text, sizeof text, "%s %.2f CPU s (%.1f%% of a core)", name, seconds, 100 * seconds / window);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    fprintf(stderr,
            "usage: chain_bench [--viewers 200] [--hop-viewers 5] [--seconds 10] [--warmup 3] [--fps 25]\n"
            "                   [--edge-fps F] [--hop-fps F] [--width 640] [--height 480] [--quality 80]\n"
            "                   [--noise 34]   (--edge-fps, --hop-fps: the camera's --fps unless given)\n");
    return 2;
  }
  GuardChildrenOnSignals();
  RaiseFileLimit();

  std::random_device random;
  char password[32], edge_password[32];
  snprintf(password, sizeof password, "bench-%08x%08x", random(), random());
  snprintf(edge_password, sizeof edge_password, "edge-%08x%08x", random(), random());
  setenv("LUMOTRA_ROOT_PASSWORD", password, 1);

  printf("chain_bench: one camera %gx%g quality %g noise %g at %g fps; edges pull the origin at fps=%g; viewers at "
         "fps=%g (hops: fps=%g); %g s measured after %g s warm-up per run; %u cores; load average %s\n",
         o.width, o.height, o.quality, o.noise, o.fps, o.edge_fps, o.fps, o.hop_fps, o.seconds, o.warmup,
         std::thread::hardware_concurrency(), LoadAverage().c_str());
  int status = 0;
  try {
    Relay origin, edges[2];
    const int cam_port = e2e::FreePort();
    TGuardedChild camera({LUMOTRA_DEMOCAM, "--port", std::to_string(cam_port), "--fps", std::to_string(o.fps),
                          "--width", std::to_string(int(o.width)), "--height", std::to_string(int(o.height)), "--quality",
                          std::to_string(int(o.quality)), "--noise", std::to_string(int(o.noise))},
                         origin.home.Path() + "/democam.out");
    if (!e2e::WaitForPort(cam_port, std::chrono::seconds(30))) throw std::runtime_error("the demo camera did not start");
    // The demo camera runs without credentials; the relay sends its own anyway.
    e2e::PrepareRelay(origin.home.Path(), origin.port, e2e::CameraSource{"127.0.0.1", cam_port, "/video.mjpg", "", ""},
                      {TUserInfo{0, kEdgeUser, edge_password, 1}});
    for (Relay& edge : edges)
      e2e::PrepareRelay(edge.home.Path(), edge.port, e2e::RelayStream(origin.port, 1, o.edge_fps, kEdgeUser, edge_password));

    char path[64], hop_path[64];
    snprintf(path, sizeof path, "/mjpeg?channel=1&fps=%g", o.fps);
    snprintf(hop_path, sizeof hop_path, "/mjpeg?channel=1&fps=%g", o.hop_fps);
    const double window_end_offset = o.warmup + o.seconds;
    std::vector<Row> rows;
    double direct_origin_cpu = 0, chain_origin_cpu = 0, chain_edges_cpu = 0;

    // hops: the chain running, a few viewers at each point at once.
    origin.Start();
    for (Relay& edge : edges) edge.Start();
    // Warm up: a login at each relay (the password check is slow the first
    // time) and a viewer on each edge, which starts the whole chain.
    RunTogether({Viewers(edges[0].port, path, password, 1, 0, 2), Viewers(edges[1].port, path, password, 1, 0, 2),
                 Viewers(origin.port, path, password, 1, 0, 1)});
    {
      const double start = Seconds();
      CpuWindow cpu({&origin, &edges[0]}, start + o.warmup, start + window_end_offset);
      auto r = RunTogether({Viewers(cam_port, "/video.mjpg", "", int(o.hop_viewers), o.warmup, o.seconds),
                            Viewers(origin.port, hop_path, password, int(o.hop_viewers), o.warmup, o.seconds),
                            Viewers(edges[0].port, hop_path, password, int(o.hop_viewers), o.warmup, o.seconds)});
      auto seconds = cpu.Join();
      rows.push_back({"hops", "the camera itself", r[0], ""});
      rows.push_back({"hops", "the origin (one relay hop)", r[1], CpuText("origin", seconds[0], o.seconds)});
      rows.push_back({"hops", "an edge (two relay hops)", r[2], CpuText("edge", seconds[1], o.seconds)});
      for (int k = 0; k < 3; ++k) PrintRow(rows[rows.size() - 3 + k]);
    }
    for (Relay& edge : edges) edge.Stop();
    origin.Stop();

    // direct: every viewer on the origin.
    origin.Start();
    RunTogether({Viewers(origin.port, path, password, 1, 0, 2)});
    {
      const double start = Seconds();
      CpuWindow cpu({&origin}, start + o.warmup, start + window_end_offset);
      auto r = RunTogether({Viewers(origin.port, path, password, int(o.viewers), o.warmup, o.seconds)});
      auto seconds = cpu.Join();
      direct_origin_cpu = seconds[0];
      rows.push_back({"direct", "the origin alone", r[0], CpuText("origin", seconds[0], o.seconds)});
      PrintRow(rows.back());
    }
    origin.Stop();

    // chain: the same viewers split over the two edges.
    origin.Start();
    for (Relay& edge : edges) edge.Start();
    RunTogether({Viewers(edges[0].port, path, password, 1, 0, 2), Viewers(edges[1].port, path, password, 1, 0, 2)});
    {
      const double start = Seconds();
      CpuWindow cpu({&origin, &edges[0], &edges[1]}, start + o.warmup, start + window_end_offset);
      const int viewers = int(o.viewers), half = viewers / 2;
      auto r = RunTogether({Viewers(edges[0].port, path, password, half, o.warmup, o.seconds),
                            Viewers(edges[1].port, path, password, viewers - half, o.warmup, o.seconds)});
      auto seconds = cpu.Join();
      chain_origin_cpu = seconds[0];
      chain_edges_cpu = seconds[1] + seconds[2];
      rows.push_back({"chain", "edge 1", r[0],
                      CpuText("origin", seconds[0], o.seconds) + ", " + CpuText("edge 1", seconds[1], o.seconds) +
                          ", " + CpuText("edge 2", seconds[2], o.seconds)});
      rows.push_back({"chain", "edge 2", r[1], ""});
      PrintRow(rows[rows.size() - 2]);
      PrintRow(rows.back());
    }
    for (Relay& edge : edges) edge.Stop();
    origin.Stop();

    printf("\n== summary (latency: camera stamp to the part's last byte)\n");
    printf("%-7s %-28s %8s %22s %20s  %s\n", "run", "viewers on", "viewers", "parts/s min/med/max",
           "latency p50/p99 ms", "servers' CPU in the window");
    for (const Row& r : rows) {
      char parts[64], latency[64];
      snprintf(parts, sizeof parts, "%.1f/%.1f/%.1f", r.load.parts_per_second.min, r.load.parts_per_second.median,
               r.load.parts_per_second.max);
      snprintf(latency, sizeof latency, "%.1f/%.1f", r.load.latency_p50_ms, r.load.latency_p99_ms);
      printf("%-7s %-28s %8d %22s %20s  %s\n", r.run.c_str(), r.where.c_str(), r.load.viewers, parts, latency,
             r.cpu.c_str());
    }
    printf("latency added per hop (p50): camera -> origin %+.1f ms, origin -> edge %+.1f ms\n",
           rows[1].load.latency_p50_ms - rows[0].load.latency_p50_ms,
           rows[2].load.latency_p50_ms - rows[1].load.latency_p50_ms);
    printf("%d viewers: the origin alone spent %.2f CPU s; with two edges the origin spent %.2f CPU s (%.1f%% of "
           "that) and the edges %.2f CPU s together\n",
           int(o.viewers), direct_origin_cpu, chain_origin_cpu,
           direct_origin_cpu > 0 ? 100 * chain_origin_cpu / direct_origin_cpu : 0.0, chain_edges_cpu);
    printf("load average at the end: %s\n", LoadAverage().c_str());
  } catch (const std::exception& e) {
    fprintf(stderr, "chain_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
