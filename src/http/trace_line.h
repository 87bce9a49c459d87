// The trace line logged for every request, with secrets left out. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumotra {

// How much of a request's target the trace line keeps.
inline constexpr size_t kTraceTargetKept = 1024;

// "[" + client address + "] " + request line, where the values of the
// password parameters of the query string ("user_password",
// "user_password_confirm", "cam_password", names compared without regard to
// case, also when percent-encoded) are dropped; their names and "=" stay, and
// the user information of an absolute-form target ("http://user:pw@host/")
// is cut with its "@".
// A target longer than kTraceTargetKept bytes keeps its first
// kTraceTargetKept bytes followed by "...[N bytes left out]": a client
// sending huge targets cannot fill the disk with log.
std::string TraceLine(std::string_view client_ip, std::string_view request_line);

}  // namespace lumotra
