#include "app/server_limits.h"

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

}  // namespace

TLoginLimits LoginLimitsFromEnvironment() {
  TLoginLimits limits;
  limits.max_failures = static_cast<int>(PositiveSetting("LUMOTRA_LOGIN_FAILURE_LIMIT", limits.max_failures));
  limits.window = std::chrono::seconds(PositiveSetting("LUMOTRA_LOGIN_WINDOW_SECONDS", limits.window.count()));
  return limits;
}

}  // namespace lumotra
