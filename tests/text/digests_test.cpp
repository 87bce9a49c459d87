/*
 * Checks SHA-256, HMAC-SHA-256 and MD5 against known digests, comparing them as the lower-case hex
 * text made by Hex.
 */
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "text/md5.h"
#include "text/sha256.h"

namespace lumotra {
namespace {

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& d) {
  std::string out;
  // Two hex digits and the terminating NUL; %02x keeps a leading zero, so 0x0b prints as 0b.
  char buf[3];
  for (uint8_t b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}
// At 56 bytes the 0x80 marker and the 8-byte length no longer fit in the block: 56 + 1 + 8 = 65 >
// 64. A million bytes fill 15625 blocks exactly, so the padding takes a block of its own.
TEST(Sha256Test, KnownVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: padding spills over
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [in, hex] : cases) EXPECT_EQ(Hex(Sha256(in)), hex) << in.substr(0, 10);
}

// HMAC pads a short key with zeros to the 64-byte block, while a longer one, such as the 131 bytes
// here, is hashed first.
TEST(Sha256Test, HmacVectors) {
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Hex(HmacSha256(std::string(131, '\xaa'),
                           "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// The 80 digits cross a block boundary with the message itself: 64 + 16.
TEST(Md5Test, KnownVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(56, 'a'),
       "3b0c8ac703f828b04c6c197006d17218"},  // the padding spills into a second block
  };
  for (const auto& [in, hex] : cases) EXPECT_EQ(Hex(Md5(in)), hex) << in.substr(0, 10);
}

}  // namespace
}  // namespace lumotra
