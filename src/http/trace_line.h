// The trace line logged for every request, with secrets left out. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace lumotra {

// "[" + client address + "] " + request line, where the values of the
// password parameters of the query string ("user_password",
// "user_password_confirm", "cam_password", names compared without regard to
// case, also when percent-encoded) are dropped; their names and "=" stay.
std::string TraceLine(std::string_view client_ip, std::string_view request_line);

}  // namespace lumotra
