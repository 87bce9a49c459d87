// Password checks against the real server: how long a refused login takes for
// an unknown name and for a known name with a wrong password (they must not
// tell names apart), and what a crowd guessing from one address costs the
// server while another address logs in.
//
//   build/bench/login_bench [--samples N] [--connections C] [--seconds S]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "e2e_support.h"
#include "guarded_child.h"

namespace lumotra::bench {
namespace {

using e2e::HttpGet;
using e2e::RelayHome;

struct Options {
  int samples = 30;
  int connections = 50;
  double seconds = 10;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--samples")) o.samples = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--connections")) o.connections = std::clamp(std::atoi(argv[i + 1]), 1, 500);
    else if (!std::strcmp(argv[i], "--seconds")) o.seconds = std::clamp(std::atof(argv[i + 1]), 1.0, 120.0);
  }
  return o;
}

double TimedRefusal(int port, const std::string& user, const std::string& password) {
  const double t0 = Seconds();
  HttpGet(port, "/log.cgi", user, password);
  return (Seconds() - t0) * 1000;
}

void PrintSpread(const char* what, std::vector<double> ms) {
  Spread s = SpreadOf(std::move(ms));
  std::printf("  %-36s min %7.1f  median %7.1f  max %7.1f ms\n", what, s.min, s.median, s.max);
}

// Unknown names against known names with wrong passwords, interleaved, one at
// a time, with the guessing limit out of the way.
void NameTiming(const Options& o) {
  setenv("LUMOTRA_LOGIN_FAILURE_LIMIT", "1000000", 1);
  RelayHome relay;
  relay.StartServer();
  unsetenv("LUMOTRA_LOGIN_FAILURE_LIMIT");
  std::vector<double> known, unknown;
  for (int i = 0; i < o.samples; ++i) {
    known.push_back(TimedRefusal(relay.Port(), "root", "wrong-" + std::to_string(i)));
    unknown.push_back(TimedRefusal(relay.Port(), "nobody-" + std::to_string(i), "wrong-" + std::to_string(i)));
  }
  std::printf("refused logins, %d each (the 500 ms pause included):\n", o.samples);
  PrintSpread("known name, wrong password", known);
  PrintSpread("unknown name", unknown);
  relay.StopServer();
}

// C connections from 127.0.0.1 guessing root's password for S seconds, with
// the default limit, while 127.0.0.2 logs in once a second.
void GuessingCrowd(const Options& o) {
  RelayHome relay;
  relay.StartServer();
  const pid_t server = relay.ServerPid();
  const int port = relay.Port();
  std::atomic<long> tries{0};
  std::atomic<bool> stop{false};
  const double cpu0 = ProcessCpuSeconds(server), t0 = Seconds();
  std::vector<std::thread> crowd;
  for (int c = 0; c < o.connections; ++c)
    crowd.emplace_back([&, c] {
      for (long n = 0; !stop && n < 100000; ++n)
        if (HttpGet(port, "/log.cgi", "root", "guess-" + std::to_string(c) + "-" + std::to_string(n)).status == 401)
          ++tries;
    });
  std::vector<double> honest;
  int honest_refused = 0;
  while (Seconds() - t0 < o.seconds) {
    const double h0 = Seconds();
    honest_refused += HttpGet(port, "/log.cgi", "root", e2e::kRootPassword, "127.0.0.2").status != 200;
    honest.push_back((Seconds() - h0) * 1000);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  stop = true;
  for (auto& t : crowd) t.join();
  const double span = Seconds() - t0, cpu = ProcessCpuSeconds(server) - cpu0;
  std::printf("%d connections guessing from 127.0.0.1 for %.1f s:\n", o.connections, span);
  std::printf("  guesses answered %ld (%.1f/s), server CPU %.0f %% of one core\n", tries.load(), tries / span,
              100 * cpu / span);
  PrintSpread("login from 127.0.0.2 meanwhile", honest);
  std::printf("  logins from 127.0.0.2 refused: %d of %zu\n", honest_refused, honest.size());
  relay.StopServer();
}

}  // namespace
}  // namespace lumotra::bench

int main(int argc, char** argv) {
  using namespace lumotra::bench;
  const Options o = Parse(argc, argv);
  std::printf("load: %s\n", LoadAverage().c_str());
  NameTiming(o);
  GuessingCrowd(o);
  return 0;
}
