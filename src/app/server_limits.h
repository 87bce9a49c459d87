// The server's limits against abuse, read from the environment. An unset (or
// empty) variable keeps its default; any other value must be a whole number
// in the variable's range, or the server does not start.
// Threads: the starting (owner) thread.
#pragma once

#include <functional>

#include "http/connection_admission.h"
#include "http/login_guard.h"

namespace lumotra {

struct TServerLimits {
  TLoginLimits login;
  TAdmissionLimits admission;
};

// LUMOTRA_LOGIN_FAILURE_LIMIT (failed checks that lock an address, default
// 10), LUMOTRA_LOGIN_WINDOW_SECONDS (the window they count in, default 300),
// LUMOTRA_MAX_CONNECTIONS (open at once, streams included, default 4096),
// LUMOTRA_MAX_PENDING_PER_ADDRESS (idle connections one address may hold,
// default 64) and LUMOTRA_REQUEST_GRACE_MS (how long a new connection may
// take to send its request before it counts as idle, default 3000).
// Open connections stay below the process's open-file limit with room left
// for the database, the logs and the cameras, so descriptors never run out:
// the default shrinks to fit; an explicit value that does not fit is refused.
// Throws std::invalid_argument with one line naming the variable, its value
// and the range.
TServerLimits ServerLimitsFromEnvironment();

// The same over any variable lookup (nullptr for unset) and open-file limit
// (negative for none). Pure.
TServerLimits ServerLimitsFrom(const std::function<const char*(const char*)>& variable,
                               long long open_files);

}  // namespace lumotra
