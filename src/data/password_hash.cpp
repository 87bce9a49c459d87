/*
 * Hashes and checks passwords through crypt_r, makes random passwords and computes keyed digests
 * of verified credentials. HashPassword's result is what VerifyPassword takes as stored;
 * VerifiedDigest takes the same pair but does not check it, so it belongs after a successful
 * verification. The one shared state is the process key, made on first use.
 */
#include "data/password_hash.h"

#include <crypt.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "text/sha256.h"

namespace lumotra {
namespace {

void FillRandom(void* buf, size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  while (len > 0) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until the buffer is full.
    ssize_t n = getrandom(p, len, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source");
    }
    p += n;
    len -= size_t(n);
  }
}

const std::string& ProcessKey() {
  // Initialisation of a local static is thread-safe, so concurrent first callers get the same key.
  static const std::string key = [] {
    std::string k(32, '\0');
    FillRandom(k.data(), k.size());
    return k;
  }();
  return key;
}

// crypt_r wants NUL-terminated texts; a password holding NUL cannot be hashed.
bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

static_assert(kMaxPasswordBytes == CRYPT_MAX_PASSPHRASE_SIZE - 1);

bool IsHashablePassword(std::string_view password) {
  return !HasNul(password) && password.size() <= kMaxPasswordBytes;
}

std::string HashPassword(std::string_view password) {
  if (!IsHashablePassword(password)) return {};
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes are passed, so the library draws the salt itself; count 0 selects its default
  // cost.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return {};
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  const char* out = crypt_r(pw.c_str(), setting, data.get());
  // crypt_r can report failure by a text starting with '*' instead of null.
  if (!out || out[0] != '$') return {};
  return out;
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
  if (stored.empty() || stored[0] != '$' || HasNul(password) || HasNul(stored)) return false;
  auto data = std::make_unique<crypt_data>();
  std::string pw(password), st(stored);
  const char* out = crypt_r(pw.c_str(), st.c_str(), data.get());
  if (!out || out[0] != '$') return false;
  size_t n = std::strlen(out);
  if (n != st.size()) return false;
  unsigned char diff = 0;
  // Gathers the differences of all bytes without stopping early, so the time does not tell where
  // the first mismatch is.
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(out[i] ^ st[i]);
  return diff == 0;
}

std::string VerifiedDigest(std::string_view stored, std::string_view password) {
  // Length-prefixed, so no two (stored, password) pairs share a message.
  std::string message = std::to_string(stored.size()) + ':';
  // Stored "ab" with password "c" gives "2:abc", while "a" with "bc" gives "1:abc".
  message.append(stored).append(password);
  Sha256Digest d = HmacSha256(ProcessKey(), message);
  return std::string(d.begin(), d.end());
}

std::string RandomPassword(size_t length) {
  static constexpr char kAlphabet[] =
      "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  constexpr size_t kSize = sizeof kAlphabet - 1;
  std::string out;
  while (out.size() < length) {
    unsigned char b;
    FillRandom(&b, 1);
    // The alphabet has 57 characters and 256 / 57 * 57 is 228, so bytes from 228 up are drawn
    // again; otherwise the first 28 characters would come up more often. Byte 60 gives index 3,
    // 'd'.
    if (b < 256 / kSize * kSize) out += kAlphabet[b % kSize];
  }
  return out;
}

}  // namespace lumotra
