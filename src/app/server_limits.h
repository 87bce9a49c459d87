// The server's limits against abuse, read from the environment; a setting
// that is unset or not a positive number keeps its default.
// Threads: the starting (owner) thread.
#pragma once

#include "http/login_guard.h"

namespace lumotra {

// LUMOTRA_LOGIN_FAILURE_LIMIT (failed checks that lock an address, default 10)
// and LUMOTRA_LOGIN_WINDOW_SECONDS (the window they count in, default 300).
TLoginLimits LoginLimitsFromEnvironment();

}  // namespace lumotra
