// fanout_bench: the real HTTP server on real sockets, fanning one channel out
// to N viewers. Frames of about 50 KB go into channel 1 at 25 fps through
// DeliverFrame on the owner loop; the load tool (a child process, so its work
// is not counted as the server's) opens N streams at fps=25. For each N the
// bench prints what the viewers receive, the server's CPU seconds per
// delivered GB, its resident memory, and the same figures for a bare epoll
// fan-out of the same frames (the load tool's reference mode).
//
//   fanout_bench [--viewers 1,100,500,1000] [--seconds 10] [--warmup 3] [--frame-bytes 50000] [--fps 25]
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/log_setup.h"
#include "bench_util.h"
#include "child_process.h"
#include "base/owner_loop.h"
#include "data/database_setup.h"
#include "http/http_server.h"

using namespace lumotra;
using namespace lumotra::bench;

namespace {

struct Options {
  std::vector<int> viewers = {1, 100, 500, 1000};
  double seconds = 10, warmup = 3;
  int frame_bytes = 50000;
  double fps = 25;
};

// Two frames that differ, each opening and closing like a JPEG image.
std::vector<std::string> MakeFrames(int size) {
  std::vector<std::string> frames;
  std::mt19937 random(7);
  for (int k = 0; k < 2; ++k) {
    std::string f(static_cast<size_t>(size), '\0');
    for (auto& c : f) c = static_cast<char>(random() & 0x7F);
    f[0] = '\xFF', f[1] = '\xD8', f[f.size() - 2] = '\xFF', f[f.size() - 1] = '\xD9';
    frames.push_back(std::move(f));
  }
  return frames;
}

void RunOne(OwnerLoop& loop, THTTPServer& server, const std::string& password, const Options& o, int n) {
  const std::string load = OwnFolder() + "fanout_load";
  char path[128];
  snprintf(path, sizeof path, "%s?channel=1&fps=%g", server.MJPEGPath().c_str(), o.fps);
  const std::vector<std::string> args = {"client", "--port", std::to_string(server.ListeningPort()), "--path", path,
                                         "--user", "root", "--password", password, "--viewers", std::to_string(n),
                                         "--warmup", std::to_string(o.warmup), "--seconds", std::to_string(o.seconds)};

  const long rss_before = ProcStatusKb("VmRSS");
  const double cpu0 = ProcessCpuSeconds();
  TChildProcess child(load, args);
  // The owner thread keeps delivering frames and samples this process's
  // resident memory while a helper thread waits for the load tool.
  std::atomic<bool> done{false};
  std::string output;
  long peak_rss_kb = rss_before;
  loop.SetTimer(2, std::chrono::milliseconds(250), [&] { peak_rss_kb = std::max(peak_rss_kb, ProcStatusKb("VmRSS")); });
  std::thread waiter([&] {
    output = child.Wait(o.warmup + o.seconds + 60);
    done = true;
    loop.Wake();
  });
  loop.ServeUntil([&] { return done.load(); });
  waiter.join();
  loop.KillTimer(2);
  const double server_cpu = ProcessCpuSeconds() - cpu0;
  const double gb = ResultField(output, "RESULT", "total_bytes") / 1e9;
  const int connections_after = server.ConnectionCount();

  // The same load against the bare fan-out.
  TChildProcess reference(load, {"reference", "--viewers", std::to_string(n), "--warmup", std::to_string(o.warmup),
                                 "--seconds", std::to_string(o.seconds), "--frame-bytes",
                                 std::to_string(o.frame_bytes), "--fps", std::to_string(o.fps)});
  const std::string ref = reference.Wait(o.warmup + o.seconds + 60);
  const double ref_per_gb = ResultField(ref, "REFERENCE", "cpu_per_gb");
  const double per_gb = gb > 0 ? server_cpu / gb : 0;

  printf("\n== %d viewer%s at %g fps, %d-byte frames\n", n, n == 1 ? "" : "s", o.fps, o.frame_bytes);
  fputs(output.c_str(), stdout);
  printf("server: CPU %.2f s for %.3f GB delivered = %.3f CPU s/GB; resident memory peak %.1f MB "
         "(%.1f MB before the viewers); connections still open right after: %d\n",
         server_cpu, gb, per_gb, peak_rss_kb / 1024.0, rss_before / 1024.0, connections_after);
  printf("bare fan-out: parts/s per viewer min %.2f median %.2f max %.2f, %.3f CPU s/GB\n",
         ResultField(ref, "RESULT", "min"), ResultField(ref, "RESULT", "median"), ResultField(ref, "RESULT", "max"),
         ref_per_gb);
  printf("SUMMARY viewers=%d min=%.2f median=%.2f max=%.2f mbps=%.1f server_cpu_per_gb=%.3f bare_cpu_per_gb=%.3f "
         "ratio=%.2f rss_mb=%.1f errors=%g\n",
         n, ResultField(output, "RESULT", "min"), ResultField(output, "RESULT", "median"),
         ResultField(output, "RESULT", "max"), ResultField(output, "RESULT", "mbps"), per_gb, ref_per_gb,
         ref_per_gb > 0 ? per_gb / ref_per_gb : 0, peak_rss_kb / 1024.0,
         ResultField(output, "RESULT", "errors"));
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  RaiseFileLimit();
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--viewers") {
      o.viewers.clear();
      std::stringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) o.viewers.push_back(std::max(1, std::min(20000, std::stoi(item))));
    } else if (key == "--seconds") {
      o.seconds = std::max(1.0, std::min(600.0, std::stod(value)));
    } else if (key == "--warmup") {
      o.warmup = std::max(0.0, std::min(60.0, std::stod(value)));
    } else if (key == "--frame-bytes") {
      o.frame_bytes = std::max(4, std::min(16 << 20, std::stoi(value)));
    } else if (key == "--fps") {
      o.fps = std::max(1.0, std::min(100.0, std::stod(value)));
    } else {
      fprintf(stderr, "usage: fanout_bench [--viewers 1,100,500,1000] [--seconds S] [--warmup S] "
                      "[--frame-bytes B] [--fps F]\n");
      return 2;
    }
  }

  // A home folder of its own: a fresh database with a root password we know.
  char home[] = "/tmp/lumotra-fanout-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("LUMOTRA_HOME", home, 1);
  // The server's log lines (a trace line per request, an error line per
  // viewer that leaves) go to a file in that folder, away from the figures.
  std::filesystem::create_directories(std::string(home) + "/Logs");
  ConfigureLogging("log4cplus.rootLogger=TRACE, file\n"
                   "log4cplus.appender.file=log4cplus::FileAppender\n"
                   "log4cplus.appender.file.File=" + std::string(home) + "/Logs/bench.log\n"
                   "log4cplus.appender.file.layout=log4cplus::PatternLayout\n"
                   "log4cplus.appender.file.layout.ConversionPattern=%m%n\n");
  std::string password;
  if (!EnsureDatabase(&password)) {
    fprintf(stderr, "fanout_bench: cannot create the database in %s\n", home);
    return 1;
  }

  int status = 0;
  {
    OwnerLoop loop;
    THTTPServer server(loop);
    server.SetPort(0);
    server.SetMJPEGPath("/mjpeg");
    server.SetActive(true);
    if (!server.Active()) {
      fprintf(stderr, "fanout_bench: the server did not start\n");
      status = 1;
    } else {
      const std::vector<std::string> frames = MakeFrames(o.frame_bytes);
      size_t next = 0;
      auto deliver = [&] {
        const std::string& f = frames[next++ % frames.size()];
        server.Channels().DeliverFrame(1, f.data(), static_cast<int>(f.size()));
      };
      deliver();
      loop.SetTimer(1, std::chrono::milliseconds(static_cast<int>(1000 / o.fps)), deliver);
      printf("fanout_bench: server on 127.0.0.1:%d, %g s per run after %g s warm-up; machine has %u cores\n",
             server.ListeningPort(), o.seconds, o.warmup, std::thread::hardware_concurrency());
      // One login first: the server verifies a password with a slow hash and
      // remembers it afterwards; a thousand viewers logging in cold at once
      // would each compute that hash at the same moment.
      {
        TChildProcess login(OwnFolder() + "fanout_load",
                            {"client", "--port", std::to_string(server.ListeningPort()), "--path",
                             server.MJPEGPath() + "?channel=1&fps=1", "--user", "root", "--password", password,
                             "--viewers", "1", "--warmup", "0", "--seconds", "1"});
        std::atomic<bool> done{false};
        std::thread waiter([&] {
          login.Wait(30);
          done = true;
          loop.Wake();
        });
        loop.ServeUntil([&] { return done.load(); });
        waiter.join();
      }
      for (int n : o.viewers) {
        RunOne(loop, server, password, o, n);
        // Let the connection threads of this run end before the next one.
        const double until = Seconds() + 15;
        loop.ServeUntil([&] { return server.ConnectionCount() == 0 || Seconds() > until; });
      }
      loop.KillTimer(1);
      server.SetActive(false);
    }
  }
  std::filesystem::remove_all(home);
  return status;
}
