// lumotra-democam: a stand-in IP camera for trying the relay and for its tests and
// benchmarks. Streams a test pattern as MJPEG at /video.mjpg and records PTZ requests.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "democam/democam_server.h"

namespace {

// A signal handler gets no context argument, so it reaches the server through this pointer.
lumotra::democam::TDemoCamServer* g_server = nullptr;

void OnSignal(int) {
  if (g_server) g_server->Stop();
}

void Usage() {
  std::cout <<
      "Usage: lumotra-democam [options]\n"
      "  --host ADDR          IPv4 address to listen on (127.0.0.1)\n"
      "  --port N             port, 0 for any free one (8081)\n"
      "  --width N --height N picture size (640x480)\n"
      "  --fps X              frames per second (25)\n"
      "  --quality N          JPEG quality 1..100 (80)\n"
      "  --noise N            texture amplitude 0..255: more noise, bigger frames (24)\n"
      "  --user NAME          demand Basic credentials with this user name\n"
      "  --password TEXT      ... and this password (or $LUMOTRA_DEMOCAM_PASSWORD)\n"
      "  --request-log FILE   append the request line of every other request (PTZ) to FILE\n"
      "  --print-requests     print those request lines on standard output\n"
      "Prints \"listening on ADDR:PORT\" once ready. Each frame carries a JPEG comment\n"
      "\"lumotra-democam steady_us=<CLOCK_MONOTONIC µs> real_us=<CLOCK_REALTIME µs> frame=<n>\".\n";
}

// Accepts a decimal number when it fills the whole text and lies in low..high; "80x" and "" fail.
// strtol clamps an overflowing number to the ends of long, which lie outside the ranges used here.
bool ParseInt(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  lumotra::democam::TOptions o;
  // Read before the options, so --password overrides it.
  if (const char* pw = std::getenv("LUMOTRA_DEMOCAM_PASSWORD")) o.password = pw;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    auto take = [&] { ++i; };
    if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (arg == "--print-requests") {
      o.print_requests = true;
    } else if (!value) {
      // Options that take no value were handled above; for the rest, coming last on the command
      // line is an error.
      ok = false;
    } else if (arg == "--host") {
      o.host = value, take();
    } else if (arg == "--port") {
      // Assignment binds tighter than the comma: ok gets the result, then take() steps past the
      // value.
      ok = ParseInt(value, 0, 65535, &o.port), take();
    } else if (arg == "--width") {
      ok = ParseInt(value, 16, 8192, &o.width), take();
    } else if (arg == "--height") {
      ok = ParseInt(value, 16, 8192, &o.height), take();
    } else if (arg == "--fps") {
      char* end = nullptr;
      o.fps = std::strtod(value, &end);
      // NaN, which strtod accepts, fails the comparisons. The lower bound also keeps the frame
      // period 1 / fps at 10 s or less.
      ok = *value && !*end && o.fps >= 0.1 && o.fps <= 1000, take();
    } else if (arg == "--quality") {
      ok = ParseInt(value, 1, 100, &o.quality), take();
    } else if (arg == "--noise") {
      ok = ParseInt(value, 0, 255, &o.noise), take();
    } else if (arg == "--user") {
      o.user = value, take();
    } else if (arg == "--password") {
      o.password = value, take();
    } else if (arg == "--request-log") {
      o.request_log = value, take();
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << "lumotra-democam: bad option or value: " << arg << "\n";
      Usage();
      return 2;
    }
  }

  lumotra::democam::TDemoCamServer server(o);
  if (!server.Listen()) return 1;
  // Set before the handlers are installed, so a signal finds the server; cleared after Run, before
  // the server is destroyed.
  g_server = &server;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Covers writes to standard output whose reader has gone; socket sends already pass
  // MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);
  // Port() holds the real port when 0 was asked for. endl flushes, so a program waiting for this
  // line through a pipe gets it at once.
  std::cout << "listening on " << o.host << ":" << server.Port() << std::endl;
  server.Run();
  g_server = nullptr;
  return 0;
}
