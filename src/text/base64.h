// Standard Base64 (RFC 4648 alphabet, "=" padding), both directions: Basic
// credentials going to cameras and coming from clients.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumotra {

// On one line, whatever the length.
std::string EncodeBase64(std::string_view bytes);

// Nothing on a malformed input (a length not a multiple of 4, a byte outside
// the alphabet, data after the padding).
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace lumotra
