/*
 * Builds the server's limits by putting each variable through one checked parser, Setting, with
 * the defaults already held by TServerLimits as fallbacks. ServerLimitsFromEnvironment supplies
 * the real lookup and the open-file limit; ServerLimitsFrom does the rest from its arguments
 * alone. The first bad value throws, so the caller never gets partly filled limits.
 */
#include "app/server_limits.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace lumotra {
namespace {

// Descriptors kept free of client connections: the database, log files,
// camera and PTZ sockets, the listening socket.
constexpr long long kReservedFiles = 256;

// The variable's value within [low, high], `fallback` when unset or empty.
long long Setting(const std::function<const char*(const char*)>& variable, const char* name,
                  long long fallback, long long low, long long high,
                  const std::string& why_high = {}) {
  const char* text = variable(name);
  if (!text || !*text) return fallback;
  const std::string range =
      "give a whole number from " + std::to_string(low) + " to " + std::to_string(high) + why_high;
  long long value = 0;
  const char* end = text + std::strlen(text);
  auto [at, ec] = std::from_chars(text, end, value);
  const std::string shown = std::string(name) + "=\"" + text + "\"";
  // Parsing stops at the first foreign character, so "10s" leaves `at` short of `end` and fails
  // here. A number too large for long long is still consumed whole and goes on to the range
  // message.
  if (at != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
    throw std::invalid_argument(shown + " is not a whole number: " + range);
  if (ec == std::errc::result_out_of_range || value < low || value > high)
    throw std::invalid_argument(shown + " is out of range: " + range);
  return value;
}

}  // namespace

TServerLimits ServerLimitsFrom(const std::function<const char*(const char*)>& variable,
                               long long open_files) {
  TServerLimits limits;
  TLoginLimits& login = limits.login;
  login.max_failures = static_cast<int>(
      Setting(variable, "LUMOTRA_LOGIN_FAILURE_LIMIT", login.max_failures, 1, 1000000));
  login.window = std::chrono::seconds(
      Setting(variable, "LUMOTRA_LOGIN_WINDOW_SECONDS", login.window.count(), 1, 7 * 24 * 3600));
  TAdmissionLimits& admission = limits.admission;
  long long max_connections = 1000000;
  std::string why;
  if (open_files >= 0) {
    // A limit of 1024 gives a ceiling of 768. A limit of 200 would give -56, so the ceiling
    // becomes 1 and the accepted range is never empty.
    max_connections = std::max(1LL, open_files - kReservedFiles);
    why = " (the open-file limit " + std::to_string(open_files) + " less " +
          std::to_string(kReservedFiles) + " kept for the database, logs and cameras)";
  }
  // Setting does not check its fallback against the range, so the default is cut to the ceiling
  // before it is passed.
  admission.max_connections = static_cast<int>(Setting(
      variable, "LUMOTRA_MAX_CONNECTIONS",
      std::min<long long>(admission.max_connections, max_connections), 1, max_connections, why));
  admission.pending_per_address = static_cast<int>(Setting(
      variable, "LUMOTRA_MAX_PENDING_PER_ADDRESS", admission.pending_per_address, 1, 1000000));
  admission.grace = std::chrono::milliseconds(
      Setting(variable, "LUMOTRA_REQUEST_GRACE_MS", admission.grace.count(), 1, 600000));
  return limits;
}

TServerLimits ServerLimitsFromEnvironment() {
  rlimit files{};
  long long open_files = -1;
  // An unlimited or unreadable limit stays -1, which means no ceiling.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    open_files = static_cast<long long>(std::min<rlim_t>(files.rlim_cur, 1LL << 40));
  return ServerLimitsFrom([](const char* name) { return std::getenv(name); }, open_files);
}

}  // namespace lumotra
