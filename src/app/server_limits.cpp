#include "app/server_limits.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace lumotra {
namespace {

// The variable as a positive integer, else `fallback`.
long long PositiveSetting(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  if (!text) return fallback;
  long long value = 0;
  const char* end = text + std::strlen(text);
  auto [at, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && at == end && value > 0 ? value : fallback;
}

// Descriptors kept free of client connections: the database, log files,
// camera and PTZ sockets, the listening socket.
constexpr long long kReservedFiles = 256;

}  // namespace

TLoginLimits LoginLimitsFromEnvironment() {
  TLoginLimits limits;
  limits.max_failures = static_cast<int>(PositiveSetting("LUMOTRA_LOGIN_FAILURE_LIMIT", limits.max_failures));
  limits.window = std::chrono::seconds(PositiveSetting("LUMOTRA_LOGIN_WINDOW_SECONDS", limits.window.count()));
  return limits;
}

TAdmissionLimits AdmissionLimitsFromEnvironment() {
  TAdmissionLimits limits;
  limits.max_connections = static_cast<int>(PositiveSetting("LUMOTRA_MAX_CONNECTIONS", limits.max_connections));
  limits.pending_per_address =
      static_cast<int>(PositiveSetting("LUMOTRA_MAX_PENDING_PER_ADDRESS", limits.pending_per_address));
  limits.grace = std::chrono::milliseconds(PositiveSetting("LUMOTRA_REQUEST_GRACE_MS", limits.grace.count()));
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    limits.max_connections = static_cast<int>(std::clamp<long long>(
        static_cast<long long>(files.rlim_cur) - kReservedFiles, 1, limits.max_connections));
  return limits;
}

}  // namespace lumotra
