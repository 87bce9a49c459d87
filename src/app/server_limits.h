// The server's limits against abuse, read from the environment; a setting
// that is unset or not a positive number keeps its default.
// Threads: the starting (owner) thread.
#pragma once

#include "http/connection_admission.h"
#include "http/login_guard.h"

namespace lumotra {

// LUMOTRA_LOGIN_FAILURE_LIMIT (failed checks that lock an address, default 10)
// and LUMOTRA_LOGIN_WINDOW_SECONDS (the window they count in, default 300).
TLoginLimits LoginLimitsFromEnvironment();

// LUMOTRA_MAX_CONNECTIONS (open at once, streams included, default 4096),
// LUMOTRA_MAX_PENDING_PER_ADDRESS (connections of one address still without a
// complete request after the grace, default 64) and LUMOTRA_REQUEST_GRACE_MS
// (that grace, default 3000). The open connections stay below the process's
// open-file limit, with room left for the database, the logs and the cameras:
// descriptors never run out.
TAdmissionLimits AdmissionLimitsFromEnvironment();

}  // namespace lumotra
