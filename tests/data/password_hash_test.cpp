#include <cstdio>

#include "data/password_hash.h"
#include "data/sha256.h"
#include "gtest/gtest.h"

namespace lumotra {
namespace {

std::string Hex(const Sha256Digest& d) {
  std::string out;
  char buf[3];
  for (uint8_t b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

TEST(Sha256Test, KnownVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: padding spills over
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [in, hex] : cases) EXPECT_EQ(Hex(Sha256(in)), hex) << in.substr(0, 10);
}

TEST(Sha256Test, HmacVectors) {
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Hex(HmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(PasswordHashTest, HashesAreSaltedAndVerify) {
  std::string a = HashPassword("secret"), b = HashPassword("secret");
  ASSERT_EQ(a.rfind("$y$", 0), 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(VerifyPassword("secret", a));
  EXPECT_TRUE(VerifyPassword("secret", b));
  EXPECT_FALSE(VerifyPassword("Secret", a));
  EXPECT_FALSE(VerifyPassword("secret ", a));
  std::string empty = HashPassword("");
  EXPECT_TRUE(VerifyPassword("", empty));
  EXPECT_FALSE(VerifyPassword("x", empty));
  // Stored texts that are not hashes never match, not even themselves.
  for (const char* stored : {"", "secret", "$", "*0", "$y$"}) EXPECT_FALSE(VerifyPassword(stored, stored)) << stored;
}

TEST(PasswordHashTest, PasswordsThatCannotBeHashedWholeAreRefusedNotCut) {
  const std::string longest(kMaxPasswordBytes, 'p');
  EXPECT_TRUE(IsHashablePassword(longest));
  EXPECT_TRUE(VerifyPassword(longest, HashPassword(longest)));
  EXPECT_FALSE(IsHashablePassword(longest + "p"));
  EXPECT_EQ(HashPassword(longest + "p"), "");
  EXPECT_FALSE(IsHashablePassword(std::string("a\0b", 3)));
  EXPECT_EQ(HashPassword(std::string("a\0b", 3)), "");
}

TEST(PasswordHashTest, DigestDependsOnHashAndPassword) {
  EXPECT_EQ(VerifiedDigest("h", "p"), VerifiedDigest("h", "p"));
  EXPECT_NE(VerifiedDigest("h", "p"), VerifiedDigest("h", "q"));
  EXPECT_NE(VerifiedDigest("h", "p"), VerifiedDigest("i", "p"));
  EXPECT_NE(VerifiedDigest(std::string("h\0", 2), "p"), VerifiedDigest("h", std::string("\0p", 2)));
  EXPECT_NE(VerifiedDigest("hp", ""), VerifiedDigest("h", "p"));
  EXPECT_EQ(VerifiedDigest("h", "p").size(), 32u);
}

TEST(PasswordHashTest, RandomPasswords) {
  std::string a = RandomPassword(16), b = RandomPassword(16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  for (char c : a) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)));
}

}  // namespace
}  // namespace lumotra
