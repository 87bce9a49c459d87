/*
 * Checks that passwords are hashed with a salt and verified, that input which cannot be hashed
 * whole is refused, and that digests and random passwords have the expected form. Refusal shows as
 * an empty hash, which VerifyPassword never matches.
 */
#include "data/password_hash.h"

#include <cstdio>

#include "gtest/gtest.h"

namespace lumotra {
namespace {

TEST(PasswordHashTest, HashesAreSaltedAndVerify) {
  std::string a = HashPassword("secret"), b = HashPassword("secret");
  ASSERT_EQ(a.rfind("$y$", 0), 0u);
  // Equal passwords give different hashes because of the salt, so checking needs VerifyPassword,
  // not a comparison of hashes.
  EXPECT_NE(a, b);
  EXPECT_TRUE(VerifyPassword("secret", a));
  EXPECT_TRUE(VerifyPassword("secret", b));
  EXPECT_FALSE(VerifyPassword("Secret", a));
  EXPECT_FALSE(VerifyPassword("secret ", a));
  std::string empty = HashPassword("");
  EXPECT_TRUE(VerifyPassword("", empty));
  EXPECT_FALSE(VerifyPassword("x", empty));
  // Stored texts that are not hashes never match, not even themselves.
  for (const char* stored : {"", "secret", "$", "*0", "$y$"})
    EXPECT_FALSE(VerifyPassword(stored, stored)) << stored;
}

TEST(PasswordHashTest, PasswordsThatCannotBeHashedWholeAreRefusedNotCut) {
  const std::string longest(kMaxPasswordBytes, 'p');
  EXPECT_TRUE(IsHashablePassword(longest));
  EXPECT_TRUE(VerifyPassword(longest, HashPassword(longest)));
  // The limit is inclusive; one byte more is refused.
  EXPECT_FALSE(IsHashablePassword(longest + "p"));
  EXPECT_EQ(HashPassword(longest + "p"), "");
  EXPECT_FALSE(IsHashablePassword(std::string("a\0b", 3)));
  EXPECT_EQ(HashPassword(std::string("a\0b", 3)), "");
}

TEST(PasswordHashTest, DigestDependsOnHashAndPassword) {
  EXPECT_EQ(VerifiedDigest("h", "p"), VerifiedDigest("h", "p"));
  EXPECT_NE(VerifiedDigest("h", "p"), VerifiedDigest("h", "q"));
  EXPECT_NE(VerifiedDigest("h", "p"), VerifiedDigest("i", "p"));
  // Both pairs join to the same bytes, even with a zero byte between them, so the digest must mark
  // where the hash ends.
  EXPECT_NE(VerifiedDigest(std::string("h\0", 2), "p"), VerifiedDigest("h", std::string("\0p", 2)));
  EXPECT_NE(VerifiedDigest("hp", ""), VerifiedDigest("h", "p"));
  EXPECT_EQ(VerifiedDigest("h", "p").size(), 32u);
}

TEST(PasswordHashTest, RandomPasswords) {
  std::string a = RandomPassword(16), b = RandomPassword(16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  // The cast matters because isalnum is undefined for negative char values.
  for (char c : a) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)));
}

}  // namespace
}  // namespace lumotra
