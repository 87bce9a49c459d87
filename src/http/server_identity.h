// How the server names itself on the wire. Pure constants; any thread.
#pragma once

#include <string_view>

namespace lumotra {

// Realm of the 401 answer and the Server header of the video answers.
inline constexpr std::string_view kRealm = "Stream Server";
// The Server header of every other answer.
inline constexpr std::string_view kServerSoftware = "IP Lumotra";

}  // namespace lumotra
