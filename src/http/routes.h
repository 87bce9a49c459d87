// Documents that both the URL table serves (or the file handler finds under
// www/) and the server's own fragments link to, spelled once here.
// Constants; any thread.
#pragma once

#include <string_view>

namespace lumotra {

inline constexpr std::string_view kEditCamPage = "/admin/editcam.html";
inline constexpr std::string_view kDelCamAction = "/admin/delcam.cgi";
inline constexpr std::string_view kEditUserPage = "/admin/edituser.html";
inline constexpr std::string_view kDelUserAction = "/admin/deluser.cgi";
inline constexpr std::string_view kEditChannelPage = "/admin/editchannel.html";
inline constexpr std::string_view kSetChannelStateAction = "/admin/setchannelstate.cgi";
// A page under www/ (no row of the table: the file handler serves it).
inline constexpr std::string_view kLivePage = "/java_live.html";

}  // namespace lumotra
