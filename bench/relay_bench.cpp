// relay_bench: the relay end to end through the real executables. It lays out
// a temporary home folder with a real database, starts demo cameras and the
// real server as child processes on 127.0.0.1, and opens viewers with the
// load tool's loop (on this process's main thread):
//   A: one camera, N viewers on its channel (N = 100, 1000, 2000 by default);
//   B: 20 cameras on channels 1..20, five viewers on each channel (with
//      --flood 1, again with a 21st camera that floods tiny images as fast as
//      it can, watched by one more viewer: the row shows what it costs the others);
//   M: many cameras served by one camera farm process (camera_farm: the demo
//      camera's picture, pre-rendered), each on its own channel, a few
//      viewers each (by default the rows 200 cameras x 1 viewer at 25 fps and
//      1024 cameras x 1 viewer at 5 fps; --many 200x1@25,1024x1@5).
// For each run it prints the parts per second each viewer got, the camera to
// viewer latency from the demo camera's stamp, the server's CPU seconds per
// delivered GB, its peak resident memory, and the MB/s delivered; then the
// same load (viewers, frame size, rate) against the bare epoll fan-out of the
// load tool, run right after it so both see the same machine, and the ratio
// of the two CPU costs; then against the bare relay (the load tool reading the
// same cameras and cutting their frames by marker: the least a relay can do,
// since it receives every byte the cameras send), with that ratio too. Every row runs several times (--runs, default 3); the
// summary gives min/median/max over the runs. The server is started afresh
// for every run, so its peak memory belongs to that run.
//
// S (only when asked, --scenarios S): snapshots of one camera's channel, 64
// connections of one request each, measured with wrk against nginx serving
// the same JPEG as a static file (wrk and nginx are installed by hand, for
// this benchmark only).
//
//   relay_bench [--scenarios AB] [--viewers 100,1000,2000] [--cameras 20] [--viewers-per-camera 5]
//               [--many 200x1@25,1024x1@5]
//               [--runs 3] [--server PATH] [--seconds 10] [--warmup 3] [--fps 25] [--width 640] [--height 480]
//               [--quality 80] [--noise 34] [--b-fps F] [--b-width W] [--b-height H] [--b-quality Q]
//               [--b-noise N]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "child_process.h"
#include "data/database_setup.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "e2e_support.h"
#include "fanout_client.h"
#include "guarded_child.h"
#include "text/base64.h"

using namespace lumotra;
using namespace lumotra::bench;
using e2e::Process;
using e2e::TempHome;

namespace {

struct CameraLook {
  double fps = 25;
  int width = 640, height = 480, quality = 80, noise = 34;  // about 50 KB per frame
};

// One many-camera row: cameras, viewers per camera, frames per second.
struct ManyRow {
  int cameras = 200, viewers_per_camera = 1;
  double fps = 25;
};

struct Options {
  std::string scenarios = "AB";
  std::vector<ManyRow> many = {{200, 1, 25}, {1024, 1, 5}};
  bool flood = false;
  std::vector<int> viewers = {100, 1000, 2000};
  int cameras = 20, viewers_per_camera = 5;
  int runs = 3;
  std::string server = LUMOTRA_BIN;  // the server executable to measure
  double seconds = 10, warmup = 3;
  CameraLook a, b;
};

using Child = TGuardedChild;

// One scenario's fixed parts: its home folder and database, its cameras.
class Scenario {
 public:
  // `farm`: the cameras are paths of one camera_farm process instead of one
  // demo camera process each.
  // `flood`: one more camera on the next channel floods tiny images.
  Scenario(const std::string& password, int cameras, const CameraLook& look, bool farm = false, bool flood = false)
      : password_(password), look_(look), farm_(farm) {
    AddScratchFolder(home_.Path());
    setenv("LUMOTRA_HOME", home_.Path().c_str(), 1);
    setenv("LUMOTRA_ROOT_PASSWORD", password.c_str(), 1);
    if (!EnsureDatabase(nullptr)) throw std::runtime_error("cannot create the database in " + home_.Path());
    port_ = e2e::FreePort();
    if (!SaveSettings(TProgramSettings{port_, "/mjpeg", "/jpeg"})) throw std::runtime_error("cannot save settings");
    std::vector<TCamInfo> seeded;
    if (!GetCamInfoList(seeded) || seeded.size() != 1) throw std::runtime_error("no seeded camera");
    const int farm_port = farm ? e2e::FreePort() : 0;
    if (farm)
      cams_.push_back(std::make_unique<Child>(
          std::vector<std::string>{OwnFolder() + "camera_farm", "--port", std::to_string(farm_port), "--cameras",
                                   std::to_string(cameras), "--fps", std::to_string(look.fps), "--width",
                                   std::to_string(look.width), "--height", std::to_string(look.height), "--quality",
                                   std::to_string(look.quality), "--noise", std::to_string(look.noise)},
          home_.Path() + "/camera_farm.out"));
    for (int k = 0; k < cameras; ++k) {
      const int cam_port = farm ? farm_port : e2e::FreePort();
      camera_ports_.push_back(cam_port);
      if (!farm) cams_.push_back(std::make_unique<Child>(
          std::vector<std::string>{LUMOTRA_DEMOCAM, "--port", std::to_string(cam_port), "--fps",
                                   std::to_string(look.fps), "--width", std::to_string(look.width), "--height",
                                   std::to_string(look.height), "--quality", std::to_string(look.quality), "--noise",
                                   std::to_string(look.noise)},
          home_.Path() + "/democam.out"));
      TCamInfo cam = seeded[0];
      cam.CameraName = "bench " + std::to_string(k + 1);
      cam.CameraHost = "127.0.0.1";
      cam.CameraPort = cam_port;
      cam.CameraPTZPort = cam_port;
      cam.CameraChannel = k + 1;
      if (farm) cam.CameraPath = "/cam/" + std::to_string(k + 1);
      // The demo cameras run without credentials; the relay sends its own anyway.
      if (!(k == 0 ? UpdateCamInfo(1, cam) : AddCamInfo(cam)))
        throw std::runtime_error("cannot write camera " + std::to_string(k + 1));
      if (!e2e::WaitForPort(cam_port, std::chrono::seconds(30)))
        throw std::runtime_error("camera " + std::to_string(k + 1) + " did not start");
    }
    if (flood) {
      const int flood_port = e2e::FreePort();
      cams_.push_back(std::make_unique<Child>(
          std::vector<std::string>{OwnFolder() + "camera_farm", "--port", std::to_string(flood_port), "--cameras",
                                   "1", "--flood", "1"},
          home_.Path() + "/flood.out"));
      flood_channel_ = cameras + 1;
      TCamInfo cam = seeded[0];
      cam.CameraName = "flood";
      cam.CameraHost = "127.0.0.1";
      cam.CameraPort = flood_port;
      cam.CameraPTZPort = flood_port;
      cam.CameraPath = "/cam/1";
      cam.CameraChannel = flood_channel_;
      if (!AddCamInfo(cam)) throw std::runtime_error("cannot write the flooding camera");
      if (!e2e::WaitForPort(flood_port, std::chrono::seconds(30)))
        throw std::runtime_error("the flooding camera did not start");
    }
  }

  // The flooding camera's channel; 0 without one.
  int FloodChannel() const { return flood_channel_; }

  ~Scenario() {
    cams_.clear();  // the cameras end before their home folder goes
    ForgetScratchFolder(home_.Path());
  }

  const std::string& Home() const { return home_.Path(); }
  int Port() const { return port_; }
  const std::string& Password() const { return password_; }
  const CameraLook& Look() const { return look_; }
  double CamerasCpuSeconds() const {
    double s = 0;
    for (const auto& c : cams_) s += ProcessCpuSeconds(c->Pid());
    return s;
  }
  // The camera of channel c listens on CameraPorts()[c - 1].
  const std::vector<int>& CameraPorts() const { return camera_ports_; }
  // The path of channel c's camera, "{channel}" standing for c.
  std::string CameraPathPattern() const { return farm_ ? "/cam/{channel}" : "/video.mjpg"; }

 private:
  TempHome home_;
  std::string password_;
  CameraLook look_;
  int port_ = 0;
  int flood_channel_ = 0;
  bool farm_ = false;
  std::vector<int> camera_ports_;
  std::vector<std::unique_ptr<Child>> cams_;
};

struct RunFigures {
  std::string name;
  int viewers = 0, channels = 0;
  TLoadResult load;
  double server_cpu = 0, cameras_cpu = 0;  // CPU seconds within the measured window
  double server_switches_per_second = 0;    // context switches of its threads
  int server_threads = 0, server_threads_late = 0;
  long rss_before_kb = 0, rss_peak_kb = 0, hwm_kb = 0;
  int server_exit = 0;
  double frame_period_ms = 0;
  std::string load_average;  // when the run began
  // The same load against the bare fan-out, right after.
  double ref_cpu_per_gb = 0, ref_p50_ms = 0, ref_p99_ms = 0, ref_parts_min = 0, ref_parts_median = 0;
  // With a flooding camera: what its viewer got, and the bytes the server read from it.
  double flood_parts_per_second = 0, flood_camera_bytes = 0;
  // The same viewers against the bare relay reading the same cameras.
  double bare_relay_cpu_per_gb = 0, bare_relay_p50_ms = 0, bare_relay_p99_ms = 0, bare_relay_parts_median = 0;

  double CpuPerGb() const {
    const double gb = double(load.window_bytes) / 1e9;
    return gb > 0 ? server_cpu / gb : 0.0;
  }
  double Ratio() const { return ref_cpu_per_gb > 0 ? CpuPerGb() / ref_cpu_per_gb : 0.0; }
  double RelayRatio() const { return bare_relay_cpu_per_gb > 0 ? CpuPerGb() / bare_relay_cpu_per_gb : 0.0; }
};

// Reads the server's and the cameras' CPU time at the window's two ends and
// samples the server's resident memory meanwhile.
class Sampler {
 public:
  Sampler(pid_t server, const Scenario& scenario, double window_start, double window_end)
      : thread_([=, this, &scenario] { Run(server, scenario, window_start, window_end); }) {}
  ~Sampler() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  double server_cpu = 0, cameras_cpu = 0, switches_per_second = 0;
  long rss_peak_kb = 0;
  int threads = 0, threads_late = 0;  // at the window's start and near its end

 private:
  void Run(pid_t server, const Scenario& scenario, double start, double end) {
    double server0 = -1, cameras0 = 0;
    // Context switches are read per thread, and the second time a little
    // before the end: once the window ends the viewers leave and their
    // threads go, taking their counts with them.
    const double switches_end = end - std::min(0.5, (end - start) / 4);
    std::map<pid_t, long long> switches0;
    double switches_time0 = 0;
    bool switches_done = false;
    // Bounded by the window's end (plus one sampling step).
    while (Seconds() < end) {
      const double now = Seconds();
      if (server0 < 0 && now >= start) {
        server0 = ProcessCpuSeconds(server);
        cameras0 = scenario.CamerasCpuSeconds();
        switches0 = ThreadSwitches(server);
        switches_time0 = Seconds();
        threads = static_cast<int>(switches0.size());
      } else if (server0 >= 0 && !switches_done && now >= switches_end) {
        switches_done = true;
        const std::map<pid_t, long long> switches1 = ThreadSwitches(server);
        threads_late = static_cast<int>(switches1.size());
        switches_per_second = double(SwitchesBetween(switches0, switches1)) /
                              std::max(1e-3, Seconds() - switches_time0);
      }
      rss_peak_kb = std::max(rss_peak_kb, ProcStatusKb(server, "VmRSS"));
      const double next = std::min(server0 < 0 ? start : switches_done ? end : switches_end, now + 0.1);
      std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, next - Seconds())));
    }
    if (server0 < 0) return;
    server_cpu = ProcessCpuSeconds(server) - server0;
    cameras_cpu = scenario.CamerasCpuSeconds() - cameras0;
  }
  std::thread thread_;
};

// What each viewer asks for: its channel (the load tool fills it in) at the camera's rate.
std::string StreamPath(double fps) {
  char path[64];
  snprintf(path, sizeof path, "/mjpeg?channel={channel}&fps=%g", fps);
  return path;
}

TLoadOptions Viewers(const Scenario& s, int viewers, int channels, double warmup, double seconds) {
  TLoadOptions o;
  o.port = s.Port();
  o.user = "root";
  o.password = s.Password();
  o.viewers = viewers;
  o.channels = channels;
  o.path = StreamPath(s.Look().fps);
  o.warmup_seconds = warmup;
  o.seconds = seconds;
  return o;
}

// The bytes the server has read from the camera of `channel` (its metrics).
double CameraBytesReceived(int port, const std::string& password, int channel) {
  const e2e::HttpResponse metrics = e2e::HttpGet(port, "/metrics", "root", password);
  const std::string key = "lumotra_camera_bytes_received_total{camera=\"";
  for (size_t at = metrics.body.find(key); at != std::string::npos; at = metrics.body.find(key, at + 1)) {
    const size_t end = metrics.body.find('\n', at);
    const std::string line = metrics.body.substr(at, end - at);
    if (line.find("channel=\"" + std::to_string(channel) + "\"") == std::string::npos) continue;
    return std::atof(line.c_str() + line.rfind(' ') + 1);
  }
  return 0;
}

// One run against a fresh server: warm it up (the password check is slow the
// first time; the cameras start on the first viewer), then measure.
RunFigures Measure(const Scenario& s, const std::string& name, int viewers, int channels, const Options& o) {
  RunFigures f;
  f.load_average = LoadAverage();
  f.name = name;
  f.viewers = viewers;
  f.channels = channels;
  f.frame_period_ms = 1000.0 / s.Look().fps;
  Child server({o.server}, s.Home() + "/server.out");
  if (!e2e::WaitForPort(s.Port(), std::chrono::seconds(30)))
    throw std::runtime_error("the server did not start; see " + s.Home() + "/server.out");
  // The flooding camera runs only while its channel is watched: one viewer
  // watches it through the whole run.
  std::unique_ptr<TChildProcess> flood_viewer;
  if (s.FloodChannel() > 0)
    flood_viewer = std::make_unique<TChildProcess>(
        OwnFolder() + "fanout_load",
        std::vector<std::string>{"client", "--port", std::to_string(s.Port()), "--user", "root", "--password",
                                 s.Password(), "--viewers", "1", "--warmup", "0", "--seconds",
                                 std::to_string(o.warmup + o.seconds + 5), "--path",
                                 "/mjpeg?channel=" + std::to_string(s.FloodChannel()) + "&fps=25"});
  RunLoad(Viewers(s, 1, 1, 0, 1));
  RunLoad(Viewers(s, channels, channels, 0, 2));
  f.rss_before_kb = ProcStatusKb(server.Pid(), "VmRSS");

  const double start = Seconds();
  Sampler sampler(server.Pid(), s, start + o.warmup, start + o.warmup + o.seconds);
  f.load = RunLoad(Viewers(s, viewers, channels, o.warmup, o.seconds));
  sampler.Join();
  f.server_cpu = sampler.server_cpu;
  f.cameras_cpu = sampler.cameras_cpu;
  f.rss_peak_kb = sampler.rss_peak_kb;
  f.server_threads = sampler.threads;
  f.server_threads_late = sampler.threads_late;
  f.server_switches_per_second = sampler.switches_per_second;
  f.hwm_kb = ProcStatusKb(server.Pid(), "VmHWM");
  if (flood_viewer) {
    const std::string out = flood_viewer->Wait(30);
    f.flood_parts_per_second = ResultField(out, "RESULT", "median");
    f.flood_camera_bytes = CameraBytesReceived(s.Port(), s.Password(), s.FloodChannel());
  }
  f.server_exit = server.Stop();
  return f;
}

// The same viewers against the load tool's bare fan-out of frames of the size
// the run delivered, at the camera's rate, on as many channels, each with its
// own tick as each camera has its own (a child process: its CPU is its own).
void MeasureReference(RunFigures& f, const CameraLook& look, const Options& o) {
  const int frame_bytes = std::max(1000, static_cast<int>(f.load.mean_part_bytes));
  TChildProcess reference(OwnFolder() + "fanout_load",
                          {"reference", "--viewers", std::to_string(f.viewers), "--warmup", std::to_string(o.warmup),
                           "--seconds", std::to_string(o.seconds), "--frame-bytes", std::to_string(frame_bytes),
                           "--fps", std::to_string(look.fps), "--channels", std::to_string(f.channels), "--path",
                           StreamPath(look.fps)});
  const std::string out = reference.Wait(o.warmup + o.seconds + 60);
  f.ref_cpu_per_gb = ResultField(out, "REFERENCE", "cpu_per_gb");
  f.ref_p50_ms = ResultField(out, "RESULT", "latency_p50");
  f.ref_p99_ms = ResultField(out, "RESULT", "latency_p99");
  f.ref_parts_min = ResultField(out, "RESULT", "min");
  f.ref_parts_median = ResultField(out, "RESULT", "median");
}

// The same viewers against the load tool's bare relay of the scenario's own
// cameras (a child process: its CPU is its own).
void MeasureBareRelay(RunFigures& f, const Scenario& s, const Options& o) {
  std::string ports;
  for (int port : s.CameraPorts()) ports += (ports.empty() ? "" : ",") + std::to_string(port);
  TChildProcess relay(OwnFolder() + "fanout_load",
                      {"reference", "--viewers", std::to_string(f.viewers), "--warmup", std::to_string(o.warmup),
                       "--seconds", std::to_string(o.seconds), "--fps", std::to_string(s.Look().fps), "--channels",
                       std::to_string(f.channels), "--path", StreamPath(s.Look().fps), "--camera-ports", ports,
                       "--camera-path", s.CameraPathPattern()});
  const std::string out = relay.Wait(o.warmup + o.seconds + 60);
  f.bare_relay_cpu_per_gb = ResultField(out, "REFERENCE", "cpu_per_gb");
  f.bare_relay_p50_ms = ResultField(out, "RESULT", "latency_p50");
  f.bare_relay_p99_ms = ResultField(out, "RESULT", "latency_p99");
  f.bare_relay_parts_median = ResultField(out, "RESULT", "median");
}

void Print(const RunFigures& f) {
  const TLoadResult& r = f.load;
  const double gb = double(r.window_bytes) / 1e9;
  printf("\n== %s: %d viewer%s on %d channel%s\n", f.name.c_str(), f.viewers, f.viewers == 1 ? "" : "s", f.channels,
         f.channels == 1 ? "" : "s");
  fputs(FormatLoadResult(r).c_str(), stdout);
  printf("server: CPU %.2f s in the window for %.3f GB delivered = %.2f CPU s/GB; resident memory %.1f MB before "
         "the viewers, peak %.1f MB sampled with them (%+.1f KB per viewer; a frame is %.1f KB), VmHWM since its "
         "start %.1f MB; exit status %d\n",
         f.server_cpu, gb, gb > 0 ? f.server_cpu / gb : 0.0, f.rss_before_kb / 1024.0, f.rss_peak_kb / 1024.0,
         double(f.rss_peak_kb - f.rss_before_kb) / f.viewers, r.mean_part_bytes / 1024, f.hwm_kb / 1024.0,
         f.server_exit);
  printf("server threads %d at the window's start, %d near its end, %.0f context switches/s; demo cameras: CPU %.2f s in the window; load average %s\n",
         f.server_threads, f.server_threads_late, f.server_switches_per_second, f.cameras_cpu, f.load_average.c_str());
  printf("bare fan-out, same viewers and frame size: parts/s min %.2f median %.2f, latency p50 %.2f ms p99 %.2f ms, "
         "%.3f CPU s/GB; ratio relay/bare %.2f\n",
         f.ref_parts_min, f.ref_parts_median, f.ref_p50_ms, f.ref_p99_ms, f.ref_cpu_per_gb, f.Ratio());
  if (f.flood_parts_per_second > 0 || f.flood_camera_bytes > 0)
    printf("flooding camera: %.0f MB read from it by the server; its viewer got %.1f parts/s\n",
           f.flood_camera_bytes / 1e6, f.flood_parts_per_second);
  printf("bare relay, same cameras and viewers: parts/s median %.2f, latency p50 %.2f ms p99 %.2f ms, %.3f CPU s/GB; "
         "ratio relay/bare relay %.2f\n",
         f.bare_relay_parts_median, f.bare_relay_p50_ms, f.bare_relay_p99_ms, f.bare_relay_cpu_per_gb,
         f.RelayRatio());
  fflush(stdout);
}

std::string Fmt(const char* format, double a, double b, double c) {
  char text[96];
  snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// min/median/max over the runs of one figure.
template <class F>
std::string Over(const std::vector<const RunFigures*>& runs, const char* format, F figure) {
  std::vector<double> v;
  for (const RunFigures* f : runs) v.push_back(figure(*f));
  const Spread s = SpreadOf(v);
  return Fmt(format, s.min, s.median, s.max);
}

template <class F>
double Median(const std::vector<const RunFigures*>& runs, F figure) {
  std::vector<double> v;
  for (const RunFigures* f : runs) v.push_back(figure(*f));
  return SpreadOf(v).median;
}

double PerViewer(uint64_t count, const RunFigures& f) { return double(count) / std::max(1, f.viewers); }

// One row per scenario and viewer count; each cell min/median/max over its runs.
void PrintSummary(const std::vector<RunFigures>& runs) {
  std::vector<std::vector<std::string>> rows = {
      {"run", "viewers", "runs", "parts/s median", "parts/s min", "latency p50 ms", "latency p99 ms",
       "bare p50 ms", "skip/rep per viewer", "CPU s/GB", "bare CPU s/GB", "ratio", "bare relay CPU s/GB",
       "relay ratio", "bare relay p50 ms", "threads", "RSS peak MB", "errors", "load average (1 min)"}};
  std::vector<std::pair<std::string, int>> keys;
  for (const auto& f : runs)
    if (std::find(keys.begin(), keys.end(), std::make_pair(f.name, f.viewers)) == keys.end())
      keys.emplace_back(f.name, f.viewers);
  const char* k3 = "%.1f/%.1f/%.1f";
  const char* k3f = "%.2f/%.2f/%.2f";
  for (const auto& [name, viewers] : keys) {
    std::vector<const RunFigures*> same;
    for (const auto& f : runs)
      if (f.name == name && f.viewers == viewers) same.push_back(&f);
    rows.push_back({name, std::to_string(viewers), std::to_string(same.size()),
                    Over(same, k3, [](const RunFigures& f) { return f.load.parts_per_second.median; }),
                    Over(same, k3, [](const RunFigures& f) { return f.load.parts_per_second.min; }),
                    Over(same, k3, [](const RunFigures& f) { return f.load.latency_p50_ms; }),
                    Over(same, k3, [](const RunFigures& f) { return f.load.latency_p99_ms; }),
                    Over(same, k3, [](const RunFigures& f) { return f.ref_p50_ms; }),
                    Fmt("%.1f/%.1f%.0s", Median(same, [](const RunFigures& f) { return PerViewer(f.load.frames_skipped, f); }),
                        Median(same, [](const RunFigures& f) { return PerViewer(f.load.frames_repeated, f); }), 0),
                    Over(same, k3f, [](const RunFigures& f) { return f.CpuPerGb(); }),
                    Over(same, k3f, [](const RunFigures& f) { return f.ref_cpu_per_gb; }),
                    Over(same, k3f, [](const RunFigures& f) { return f.Ratio(); }),
                    Over(same, k3f, [](const RunFigures& f) { return f.bare_relay_cpu_per_gb; }),
                    Over(same, k3f, [](const RunFigures& f) { return f.RelayRatio(); }),
                    Over(same, k3, [](const RunFigures& f) { return f.bare_relay_p50_ms; }),
                    Over(same, "%.0f/%.0f/%.0f", [](const RunFigures& f) { return double(f.server_threads_late); }),
                    Over(same, k3, [](const RunFigures& f) { return f.rss_peak_kb / 1024.0; }),
                    Over(same, "%.0f/%.0f/%.0f",
                         [](const RunFigures& f) {
                           const TLoadResult& r = f.load;
                           return double(r.http_errors + r.connect_failures + r.framing_errors + r.ended_early);
                         }),
                    Over(same, k3f, [](const RunFigures& f) { return std::atof(f.load_average.c_str()); })});
  }
  std::vector<size_t> width(rows[0].size(), 0);
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  printf("\n== summary (min/median/max over the runs; skipped/repeated camera frames per viewer in the window, "
         "median of the runs)\n");
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) printf("%-*s  ", static_cast<int>(width[c]), row[c].c_str());
    printf("\n");
  }
  printf("load average at the end: %s\n", LoadAverage().c_str());
}

// --- Scenario S: snapshots, measured with wrk against nginx serving the same JPEG.

struct WrkFigures {
  double requests_per_second = 0, latency_ms = 0;
  long non_2xx = 0, errors = 0;
};

// wrk's "Requests/sec:", "Latency <avg>" and error lines.
WrkFigures ParseWrk(const std::string& out) {
  WrkFigures f;
  auto number_after = [&](const std::string& key, double* v) {
    const size_t at = out.find(key);
    if (at != std::string::npos) *v = std::atof(out.c_str() + at + key.size());
    return at != std::string::npos;
  };
  number_after("Requests/sec:", &f.requests_per_second);
  const size_t lat = out.find("Latency");
  if (lat != std::string::npos) {
    char unit[8] = "";
    double v = 0;
    if (sscanf(out.c_str() + lat, "Latency %lf%7s", &v, unit) == 2)
      f.latency_ms = std::string(unit) == "us" ? v / 1000 : std::string(unit) == "s" ? v * 1000 : v;
  }
  double n = 0;
  if (number_after("Non-2xx or 3xx responses:", &n)) f.non_2xx = static_cast<long>(n);
  const size_t sock = out.find("Socket errors:");
  if (sock != std::string::npos) {
    long c = 0, r = 0, w = 0, t = 0;
    sscanf(out.c_str() + sock, "Socket errors: connect %ld, read %ld, write %ld, timeout %ld", &c, &r, &w, &t);
    f.errors = c + w + t;  // reads that end at the close are how one-request connections end
  }
  return f;
}

// 64 connections, one request each ("Connection: close"), for `seconds`.
WrkFigures RunWrk(int port, const std::string& target, const std::string& authorization, double seconds) {
  std::vector<std::string> args = {"-t2", "-c64", "-d" + std::to_string(static_cast<int>(seconds)) + "s",
                                   "-H", "Connection: close"};
  if (!authorization.empty()) args.insert(args.end(), {"-H", "Authorization: " + authorization});
  args.push_back("http://127.0.0.1:" + std::to_string(port) + target);
  TChildProcess wrk("/usr/bin/wrk", args);
  return ParseWrk(wrk.Wait(seconds + 30));
}

void Snapshots(const std::string& password, const Options& o) {
  if (access("/usr/bin/wrk", X_OK) != 0 || access("/usr/sbin/nginx", X_OK) != 0) {
    printf("\nScenario S needs wrk and nginx (apt-get install wrk nginx-light), for the benchmark only\n");
    return;
  }
  printf("\nScenario S: snapshots of 1 camera %dx%d at %g fps, 64 connections of one request each (wrk), "
         "against nginx serving the same JPEG as a static file\n",
         o.a.width, o.a.height, o.a.fps);
  Scenario s(password, 1, o.a);
  const std::string auth = "Basic " + EncodeBase64("root:" + password);
  std::vector<double> ours, theirs, ours_ms, theirs_ms;
  std::vector<std::string> loads;
  for (int r = 0; r < o.runs; ++r) {
    Child server({o.server}, s.Home() + "/server.out");
    if (!e2e::WaitForPort(s.Port(), std::chrono::seconds(30))) throw std::runtime_error("the server did not start");
    RunLoad(Viewers(s, 1, 1, 0, 2));  // the password check cached, the camera streaming
    const e2e::HttpResponse snap = e2e::HttpGet(s.Port(), "/jpeg?channel=1", "root", password);
    if (snap.status != 200 || snap.body.empty()) throw std::runtime_error("no snapshot to serve");
    {
      std::ofstream(s.Home() + "/snapshot.jpg", std::ios::binary) << snap.body;
    }
    loads.push_back(LoadAverage());
    const WrkFigures a = RunWrk(s.Port(), "/jpeg?channel=1", auth, o.seconds);
    server.Stop();

    const int nginx_port = e2e::FreePort();
    {
      std::ofstream conf(s.Home() + "/nginx.conf");
      conf << "daemon off;\nuser root;\nworker_processes auto;\npid " << s.Home() << "/nginx.pid;\nerror_log " << s.Home()
           << "/nginx.err;\nevents { worker_connections 1024; }\nhttp {\n access_log off;\n"
           << " client_body_temp_path " << s.Home() << "/nginx-body;\n proxy_temp_path " << s.Home()
           << "/nginx-proxy;\n fastcgi_temp_path " << s.Home() << "/nginx-fcgi;\n uwsgi_temp_path " << s.Home()
           << "/nginx-uwsgi;\n scgi_temp_path " << s.Home() << "/nginx-scgi;\n"
           << " types { image/jpeg jpg; }\n server {\n  listen 127.0.0.1:" << nginx_port << ";\n  root " << s.Home()
           << ";\n }\n}\n";
    }
    Child nginx({"/usr/sbin/nginx", "-c", s.Home() + "/nginx.conf", "-p", s.Home()}, s.Home() + "/nginx.out");
    if (!e2e::WaitForPort(nginx_port, std::chrono::seconds(10))) throw std::runtime_error("nginx did not start");
    const WrkFigures b = RunWrk(nginx_port, "/snapshot.jpg", "", o.seconds);
    nginx.Stop();
    printf("run %d (%zu-byte JPEG; load average %s): lumotra /jpeg %.0f requests/s, latency %.2f ms, non-2xx %ld, "
           "socket errors %ld; nginx %.0f requests/s, latency %.2f ms, non-2xx %ld, socket errors %ld; ratio %.2f\n",
           r + 1, snap.body.size(), loads.back().c_str(), a.requests_per_second, a.latency_ms, a.non_2xx, a.errors,
           b.requests_per_second, b.latency_ms, b.non_2xx, b.errors,
           b.requests_per_second > 0 ? a.requests_per_second / b.requests_per_second : 0.0);
    fflush(stdout);
    ours.push_back(a.requests_per_second);
    theirs.push_back(b.requests_per_second);
    ours_ms.push_back(a.latency_ms);
    theirs_ms.push_back(b.latency_ms);
  }
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0);
  auto line = [](const char* what, const std::vector<double>& v, const char* format) {
    const Spread sp = SpreadOf(v);
    printf("%-28s", what);
    printf(format, sp.min, sp.median, sp.max);
    printf("\n");
  };
  printf("\n== snapshots summary (min/median/max over %zu runs)\n", ours.size());
  line("lumotra /jpeg requests/s", ours, "%.0f/%.0f/%.0f");
  line("lumotra latency ms", ours_ms, "%.2f/%.2f/%.2f");
  line("nginx requests/s", theirs, "%.0f/%.0f/%.0f");
  line("nginx latency ms", theirs_ms, "%.2f/%.2f/%.2f");
  line("ratio lumotra/nginx", ratios, "%.2f/%.2f/%.2f");
  fflush(stdout);
}

int Usage() {
  fprintf(stderr,
          "usage: relay_bench [--scenarios ABMS] [--viewers 100,1000,2000] [--cameras 20] [--viewers-per-camera 5]\n"
          "                   [--many 200x1@25,1024x1@5] [--flood 1]\n"
          "                   [--runs 3] [--server PATH] [--seconds 10] [--warmup 3] [--fps F] [--width W] [--height H] [--quality Q]\n"
          "                   [--noise N] [--b-fps F] [--b-width W] [--b-height H] [--b-quality Q] [--b-noise N]\n"
          "Camera options without b- apply to both scenarios unless the b- form is given.\n");
  return 2;
}

double Bounded(const std::string& text, double lo, double hi) {
  const double v = std::stod(text);
  return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::map<std::string, std::string> b_given;
  try {
    for (int i = 1; i < argc; i += 2) {
      if (i + 1 >= argc) return Usage();
      const std::string key = argv[i], value = argv[i + 1];
      const bool for_b = key.rfind("--b-", 0) == 0;
      CameraLook& look = for_b ? o.b : o.a;
      const std::string what = for_b ? "--" + key.substr(4) : key;
      if (for_b) b_given[what] = value;
      if (what == "--fps") look.fps = Bounded(value, 1, 100);
      else if (what == "--width") look.width = static_cast<int>(Bounded(value, 16, 4096));
      else if (what == "--height") look.height = static_cast<int>(Bounded(value, 16, 4096));
      else if (what == "--quality") look.quality = static_cast<int>(Bounded(value, 1, 100));
      else if (what == "--noise") look.noise = static_cast<int>(Bounded(value, 0, 255));
      else if (for_b) return Usage();
      else if (key == "--scenarios") o.scenarios = value;
      else if (key == "--cameras") o.cameras = static_cast<int>(Bounded(value, 1, 200));
      else if (key == "--viewers-per-camera") o.viewers_per_camera = static_cast<int>(Bounded(value, 1, 100));
      else if (key == "--seconds") o.seconds = Bounded(value, 1, 600);
      else if (key == "--runs") o.runs = static_cast<int>(Bounded(value, 1, 20));
      else if (key == "--server") o.server = value;
      else if (key == "--warmup") o.warmup = Bounded(value, 0, 60);
      else if (key == "--flood") o.flood = value == "1";
      else if (key == "--many") {
        o.many.clear();
        std::stringstream list(value);
        std::string item;
        while (std::getline(list, item, ',')) {
          ManyRow row;
          if (sscanf(item.c_str(), "%dx%d@%lf", &row.cameras, &row.viewers_per_camera, &row.fps) != 3) return Usage();
          row.cameras = static_cast<int>(Bounded(std::to_string(row.cameras), 1, 1024));
          row.viewers_per_camera = static_cast<int>(Bounded(std::to_string(row.viewers_per_camera), 1, 100));
          row.fps = Bounded(std::to_string(row.fps), 1, 100);
          o.many.push_back(row);
        }
      }
      else if (key == "--viewers") {
        o.viewers.clear();
        std::stringstream list(value);
        std::string item;
        while (std::getline(list, item, ',')) o.viewers.push_back(static_cast<int>(Bounded(item, 1, 5000)));
      } else {
        return Usage();
      }
    }
  } catch (const std::exception&) {
    return Usage();
  }
  // Scenario B's camera takes scenario A's look where no b- option says otherwise.
  {
    CameraLook b = o.a;
    if (b_given.count("--fps")) b.fps = o.b.fps;
    if (b_given.count("--width")) b.width = o.b.width;
    if (b_given.count("--height")) b.height = o.b.height;
    if (b_given.count("--quality")) b.quality = o.b.quality;
    if (b_given.count("--noise")) b.noise = o.b.noise;
    o.b = b;
  }

  GuardChildrenOnSignals();
  RaiseFileLimit();  // the server inherits it: a thousand viewers need a thousand descriptors

  std::random_device random;
  char password[32];
  snprintf(password, sizeof password, "bench-%08x%08x", random(), random());

  printf("relay_bench: %g s measured after %g s warm-up per run; %u cores; load average %s\n", o.seconds, o.warmup,
         std::thread::hardware_concurrency(), LoadAverage().c_str());
  printf("server %s\ndemo camera %s\n", o.server.c_str(), LUMOTRA_DEMOCAM);
  std::vector<RunFigures> runs;
  int status = 0;
  try {
    if (o.scenarios.find('A') != std::string::npos) {
      printf("\nScenario A: 1 camera %dx%d quality %d noise %d at %g fps; viewers at fps=%g\n", o.a.width, o.a.height,
             o.a.quality, o.a.noise, o.a.fps, o.a.fps);
      Scenario a(password, 1, o.a);
      for (int n : o.viewers)
        for (int r = 0; r < o.runs; ++r) {
          runs.push_back(Measure(a, "A", n, 1, o));
          MeasureReference(runs.back(), o.a, o);
          Print(runs.back());
        }
    }
    if (o.scenarios.find('S') != std::string::npos) Snapshots(password, o);
    if (o.scenarios.find('B') != std::string::npos) {
      printf("\nScenario B: %d cameras %dx%d quality %d noise %d at %g fps, each on its own channel, %d viewers "
             "each\n",
             o.cameras, o.b.width, o.b.height, o.b.quality, o.b.noise, o.b.fps, o.viewers_per_camera);
      Scenario b(password, o.cameras, o.b);
      for (int r = 0; r < o.runs; ++r) {
        runs.push_back(Measure(b, "B", o.cameras * o.viewers_per_camera, o.cameras, o));
        MeasureReference(runs.back(), o.b, o);
        MeasureBareRelay(runs.back(), b, o);
        Print(runs.back());
      }
    }
    if (o.scenarios.find('B') != std::string::npos && o.flood) {
      printf("\nScenario B+flood: as B, and a 21st camera flooding tiny images on channel %d, watched by one more "
             "viewer\n",
             o.cameras + 1);
      Scenario b(password, o.cameras, o.b, false, true);
      for (int r = 0; r < o.runs; ++r) {
        runs.push_back(Measure(b, "B+flood", o.cameras * o.viewers_per_camera, o.cameras, o));
        MeasureReference(runs.back(), o.b, o);
        Print(runs.back());
      }
    }
    if (o.scenarios.find('M') != std::string::npos) {
      for (const ManyRow& row : o.many) {
        CameraLook look = o.b;
        look.fps = row.fps;
        printf("\nScenario M: %d cameras %dx%d quality %d noise %d at %g fps in one camera farm, each on its own "
               "channel, %d viewer%s each\n",
               row.cameras, look.width, look.height, look.quality, look.noise, look.fps, row.viewers_per_camera,
               row.viewers_per_camera == 1 ? "" : "s");
        Scenario m(password, row.cameras, look, true);
        const std::string name = "M" + std::to_string(row.cameras) + "x" + std::to_string(row.viewers_per_camera);
        for (int r = 0; r < o.runs; ++r) {
          runs.push_back(Measure(m, name, row.cameras * row.viewers_per_camera, row.cameras, o));
          MeasureReference(runs.back(), look, o);
          MeasureBareRelay(runs.back(), m, o);
          Print(runs.back());
        }
      }
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "relay_bench: %s\n", e.what());
    status = 1;
  }
  if (!runs.empty()) PrintSummary(runs);
  return status;
}
