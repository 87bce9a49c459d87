// relay_bench: the relay end to end through the real executables. It lays out
// a temporary home folder with a real database, starts demo cameras and the
// real server as child processes on 127.0.0.1, and opens viewers with the
// load tool's loop (on this process's main thread):
//   A: one camera, N viewers on its channel (N = 1, 100, 1000 by default);
//   B: 50 cameras on channels 1..50, two viewers on each channel.
// For each run it prints the parts per second each viewer got, the camera to
// viewer latency from the demo camera's stamp, the server's CPU seconds per
// delivered GB, its peak resident memory, and the MB/s delivered. The server
// is started afresh for every run, so its peak memory belongs to that run.
//
//   relay_bench [--scenarios AB] [--viewers 1,100,1000] [--cameras 50] [--viewers-per-camera 2]
//               [--seconds 10] [--warmup 3] [--fps 25] [--width 640] [--height 480] [--quality 80]
//               [--noise 34] [--b-fps F] [--b-width W] [--b-height H] [--b-quality Q] [--b-noise N]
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
#include "data/database.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "e2e_support.h"
#include "fanout_client.h"

using namespace lumotra;
using namespace lumotra::bench;
using e2e::Process;
using e2e::TempHome;

namespace {

struct CameraLook {
  double fps = 25;
  int width = 640, height = 480, quality = 80, noise = 34;  // about 50 KB per frame
};

struct Options {
  std::string scenarios = "AB";
  std::vector<int> viewers = {1, 100, 1000};
  int cameras = 50, viewers_per_camera = 2;
  double seconds = 10, warmup = 3;
  CameraLook a, b;
};

// Children still running, killed if this program is interrupted: a run never
// leaves a server or a camera behind.
constexpr int kMaxChildren = 1024;
std::atomic<pid_t> g_children[kMaxChildren];

void Register(pid_t pid) {
  for (auto& slot : g_children) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}
void Unregister(pid_t pid) {
  for (auto& slot : g_children) {
    pid_t p = pid;
    if (slot.compare_exchange_strong(p, 0)) return;
  }
}
// The home folder of the scenario being run, removed by a helper process if
// this program is interrupted (only async-signal-safe calls in the handler).
char g_home[512];

void OnSignal(int sig) {
  for (auto& slot : g_children)
    if (pid_t p = slot.load(); p > 0) kill(p, SIGKILL);
  if (g_home[0]) {
    if (pid_t rm = fork(); rm == 0) {
      char* argv[] = {const_cast<char*>("rm"), const_cast<char*>("-rf"), const_cast<char*>("--"), g_home, nullptr};
      execv("/bin/rm", argv);
      _exit(127);
    } else if (rm > 0) {
      waitpid(rm, nullptr, 0);
    }
  }
  _exit(128 + sig);
}

// A child process registered for clean-up while it lives.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& output)
      : process_(std::move(argv), {}, output), pid_(process_.Pid()) {
    Register(pid_);
  }
  ~Child() { Stop(); }
  pid_t Pid() const { return pid_; }
  bool Running() { return process_.Running(); }
  // SIGTERM, then SIGKILL after `limit`; the exit status, -1 when killed.
  int Stop(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    if (stopped_) return status_;
    stopped_ = true;
    status_ = process_.Stop(limit);
    Unregister(pid_);
    return status_;
  }

 private:
  Process process_;
  pid_t pid_;
  bool stopped_ = false;
  int status_ = -1;
};

// One scenario's fixed parts: its home folder and database, its cameras.
class Scenario {
 public:
  Scenario(const std::string& password, int cameras, const CameraLook& look) : password_(password), look_(look) {
    if (home_.Path().size() < sizeof g_home) memcpy(g_home, home_.Path().c_str(), home_.Path().size() + 1);
    setenv("LUMOTRA_HOME", home_.Path().c_str(), 1);
    setenv("LUMOTRA_ROOT_PASSWORD", password.c_str(), 1);
    if (!EnsureDatabase(nullptr)) throw std::runtime_error("cannot create the database in " + home_.Path());
    port_ = e2e::FreePort();
    if (!SaveSettings(TProgramSettings{port_, "/mjpeg", "/jpeg"})) throw std::runtime_error("cannot save settings");
    std::vector<TCamInfo> seeded;
    if (!GetCamInfoList(seeded) || seeded.size() != 1) throw std::runtime_error("no seeded camera");
    for (int k = 0; k < cameras; ++k) {
      const int cam_port = e2e::FreePort();
      cams_.push_back(std::make_unique<Child>(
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
      // The demo cameras run without credentials; the relay sends its own anyway.
      if (!(k == 0 ? UpdateCamInfo(1, cam) : AddCamInfo(cam)))
        throw std::runtime_error("cannot write camera " + std::to_string(k + 1));
      if (!e2e::WaitForPort(cam_port, std::chrono::seconds(30)))
        throw std::runtime_error("demo camera " + std::to_string(k + 1) + " did not start");
    }
  }

  ~Scenario() {
    cams_.clear();  // the cameras end before their home folder goes
    g_home[0] = 0;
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
  int Cameras() const { return static_cast<int>(cams_.size()); }

 private:
  TempHome home_;
  std::string password_;
  CameraLook look_;
  int port_ = 0;
  std::vector<std::unique_ptr<Child>> cams_;
};

struct RunFigures {
  std::string name;
  int viewers = 0, channels = 0;
  TLoadResult load;
  double server_cpu = 0, cameras_cpu = 0;  // CPU seconds within the measured window
  double server_switches_per_second = 0;    // context switches of its threads
  int server_threads = 0;
  long rss_before_kb = 0, rss_peak_kb = 0, hwm_kb = 0;
  int server_exit = 0;
  double frame_period_ms = 0;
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
  int threads = 0;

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
        switches_per_second = double(SwitchesBetween(switches0, ThreadSwitches(server))) /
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

TLoadOptions Viewers(const Scenario& s, int viewers, int channels, double warmup, double seconds) {
  TLoadOptions o;
  o.port = s.Port();
  o.user = "root";
  o.password = s.Password();
  o.viewers = viewers;
  o.channels = channels;
  char path[64];
  snprintf(path, sizeof path, "/mjpeg?channel={channel}&fps=%g", s.Look().fps);
  o.path = path;
  o.warmup_seconds = warmup;
  o.seconds = seconds;
  return o;
}

// One run against a fresh server: warm it up (the password check is slow the
// first time; the cameras start on the first viewer), then measure.
RunFigures Measure(const Scenario& s, const std::string& name, int viewers, int channels, const Options& o) {
  RunFigures f;
  f.name = name;
  f.viewers = viewers;
  f.channels = channels;
  f.frame_period_ms = 1000.0 / s.Look().fps;
  Child server({LUMOTRA_BIN}, s.Home() + "/server.out");
  if (!e2e::WaitForPort(s.Port(), std::chrono::seconds(30)))
    throw std::runtime_error("the server did not start; see " + s.Home() + "/server.out");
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
  f.server_switches_per_second = sampler.switches_per_second;
  f.hwm_kb = ProcStatusKb(server.Pid(), "VmHWM");
  f.server_exit = server.Stop();
  return f;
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
  printf("server threads %d, %.0f context switches/s; demo cameras: CPU %.2f s in the window; load average %s\n",
         f.server_threads, f.server_switches_per_second, f.cameras_cpu, LoadAverage().c_str());
  fflush(stdout);
}

std::vector<std::string> SummaryRow(const RunFigures& f) {
  const TLoadResult& r = f.load;
  const double gb = double(r.window_bytes) / 1e9;
  auto fmt = [](const char* format, auto... v) {
    char text[64];
    snprintf(text, sizeof text, format, v...);
    return std::string(text);
  };
  return {f.name,
          fmt("%d", f.viewers),
          fmt("%.1f/%.1f/%.1f", r.parts_per_second.min, r.parts_per_second.median, r.parts_per_second.max),
          fmt("%.1f/%.1f", r.latency_p50_ms, r.latency_p99_ms),
          fmt("%.2f", gb > 0 ? f.server_cpu / gb : 0.0),
          fmt("%.1f", f.rss_peak_kb / 1024.0),
          fmt("%.1f", f.hwm_kb / 1024.0),
          fmt("%.1f", r.mb_per_second),
          fmt("%.1f", r.mean_part_bytes / 1024),
          fmt("%d", r.http_errors + r.connect_failures + r.framing_errors + r.ended_early)};
}

void PrintSummary(const std::vector<RunFigures>& runs) {
  std::vector<std::vector<std::string>> rows = {{"run", "viewers", "parts/s min/med/max", "latency p50/p99 ms",
                                                 "CPU s/GB", "RSS peak MB", "VmHWM MB", "MB/s", "frame KB", "errors"}};
  for (const auto& f : runs) rows.push_back(SummaryRow(f));
  std::vector<size_t> width(rows[0].size(), 0);
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  printf("\n== summary\n");
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) printf("%-*s  ", static_cast<int>(width[c]), row[c].c_str());
    printf("\n");
  }
  for (const auto& f : runs) {
    if (f.name != "A" || f.viewers != 100) continue;
    const double target = f.frame_period_ms + 5;
    printf("target at N = 100: latency p50 %.1f ms against one frame period + 5 ms = %.1f ms: %s\n",
           f.load.latency_p50_ms, target,
           f.load.latency_samples == 0 ? "no samples" : f.load.latency_p50_ms < target ? "met" : "missed");
  }
  const RunFigures* few = nullptr;
  const RunFigures* many = nullptr;
  for (const auto& f : runs) {
    if (f.name != "A") continue;
    if (!few || f.viewers < few->viewers) few = &f;
    if (!many || f.viewers > many->viewers) many = &f;
  }
  if (few && many && many->viewers > few->viewers) {
    const double grow_kb = double(many->rss_peak_kb - few->rss_peak_kb);
    printf("target, no frame copy per viewer: the resident memory peak grew %.1f KB per added viewer from %d to %d viewers "
           "(a frame is %.1f KB)\n",
           grow_kb / (many->viewers - few->viewers), few->viewers, many->viewers, many->load.mean_part_bytes / 1024);
  }
  printf("load average at the end: %s\n", LoadAverage().c_str());
}

int Usage() {
  fprintf(stderr,
          "usage: relay_bench [--scenarios AB] [--viewers 1,100,1000] [--cameras 50] [--viewers-per-camera 2]\n"
          "                   [--seconds 10] [--warmup 3] [--fps F] [--width W] [--height H] [--quality Q]\n"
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
      else if (key == "--warmup") o.warmup = Bounded(value, 0, 60);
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

  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  RaiseFileLimit();  // the server inherits it: a thousand viewers need a thousand descriptors

  std::random_device random;
  char password[32];
  snprintf(password, sizeof password, "bench-%08x%08x", random(), random());

  printf("relay_bench: %g s measured after %g s warm-up per run; %u cores; load average %s\n", o.seconds, o.warmup,
         std::thread::hardware_concurrency(), LoadAverage().c_str());
  printf("server %s\ndemo camera %s\n", LUMOTRA_BIN, LUMOTRA_DEMOCAM);
  std::vector<RunFigures> runs;
  int status = 0;
  try {
    if (o.scenarios.find('A') != std::string::npos) {
      printf("\nScenario A: 1 camera %dx%d quality %d noise %d at %g fps; viewers at fps=%g\n", o.a.width, o.a.height,
             o.a.quality, o.a.noise, o.a.fps, o.a.fps);
      Scenario a(password, 1, o.a);
      for (int n : o.viewers) {
        runs.push_back(Measure(a, "A", n, 1, o));
        Print(runs.back());
      }
    }
    if (o.scenarios.find('B') != std::string::npos) {
      printf("\nScenario B: %d cameras %dx%d quality %d noise %d at %g fps, each on its own channel, %d viewers "
             "each\n",
             o.cameras, o.b.width, o.b.height, o.b.quality, o.b.noise, o.b.fps, o.viewers_per_camera);
      Scenario b(password, o.cameras, o.b);
      runs.push_back(Measure(b, "B", o.cameras * o.viewers_per_camera, o.cameras, o));
      Print(runs.back());
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "relay_bench: %s\n", e.what());
    status = 1;
  }
  if (!runs.empty()) PrintSummary(runs);
  return status;
}
