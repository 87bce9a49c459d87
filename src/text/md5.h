// MD5 over a byte string. Only for peers that still ask for it (HTTP Digest
// authentication with cameras); never for anything of our own. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lumotra {

using Md5Digest = std::array<uint8_t, 16>;

Md5Digest Md5(std::string_view data);

}  // namespace lumotra
