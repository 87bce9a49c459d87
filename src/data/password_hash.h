// Password hashing (yescrypt through crypt_r) and the keyed fast digest that
// the user directory keeps of credentials it has already verified.
// Pure functions apart from the system's random source; any thread.
#pragma once

#include <string>
#include <string_view>

namespace lumotra {

// Longest password that hashes whole, in bytes.
inline constexpr size_t kMaxPasswordBytes = 511;

// The password can be hashed whole: no NUL byte, at most kMaxPasswordBytes.
bool IsHashablePassword(std::string_view password);

// A new salted yescrypt hash ("$y$..."), or empty when hashing fails; a
// password holding NUL or longer than 511 bytes cannot be hashed whole and
// is refused this way rather than cut short.
std::string HashPassword(std::string_view password);

// True when `password` hashes to `stored` (a crypt(3) string). A stored text
// that is not a valid crypt string (for instance a password written into the
// table by hand) never matches.
bool VerifyPassword(std::string_view password, std::string_view stored);

// HMAC-SHA-256 of (stored hash, password) under a random key made once per
// process: lets a verified password be recognised again in microseconds
// without keeping it, and means nothing outside this process.
std::string VerifiedDigest(std::string_view stored, std::string_view password);

// A random password of `length` letters and digits.
std::string RandomPassword(size_t length);

}  // namespace lumotra
