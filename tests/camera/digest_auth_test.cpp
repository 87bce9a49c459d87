/*
 * Follows a camera's authentication challenge from header text to the answer sent back.
 * ParseChallenges splits header values into schemes with their parameters, ChooseDigest picks a
 * challenge that can be answered or returns nothing, and DigestAuthorization builds the header
 * value from that choice and the request. The request count and client nonce are passed in by the
 * caller, so the answers can be compared with fixed text.
 */
#include "camera/digest_auth.h"

#include <gtest/gtest.h>

namespace lumotra {
namespace {

// The worked example of RFC 7616 (section 3.9.1), for both algorithms.
TEST(DigestAuth, TheStandardsWorkedExample) {
  const std::vector<TAuthChallenge> challenges = ParseChallenges(
      {"Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
       "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
       "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
       "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""});
  ASSERT_EQ(challenges.size(), 2u);
  std::optional<TDigestChallenge> chosen = ChooseDigest(challenges);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->algorithm, TDigestAlgorithm::kSha256) << "SHA-256 is preferred";
  const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  // Comparing the whole value also fixes the field order and the quoting: algorithm, qop and nc
  // stand without quotes. Of the offered "auth, auth-int" the answer takes auth, and count 1 is
  // written with eight digits.
  EXPECT_EQ(
      DigestAuthorization(*chosen, "GET", "/dir/index.html", "Mufasa", "Circle of Life", 1, cnonce),
      "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
      "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", "
      "algorithm=SHA-256, "
      "response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\", qop=auth, "
      "nc=00000001, "
      "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", "
      "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
  // With the MD5 challenge alone, MD5 is accepted; its response has 32 hex digits instead of 64.
  chosen = ChooseDigest({challenges[1]});
  ASSERT_TRUE(chosen);
  const std::string md5 =
      DigestAuthorization(*chosen, "GET", "/dir/index.html", "Mufasa", "Circle of Life", 1, cnonce);
  EXPECT_NE(md5.find("algorithm=MD5, response=\"8ca523f5e9506fed4657c9700eebdbec\""),
            std::string::npos)
      << md5;
}

TEST(DigestAuth, ChallengesThatCannotBeAnswered) {
  // An unanswerable challenge yields no choice rather than a wrong answer: a qop list without
  // auth, a session algorithm, a missing nonce, an unclosed quote, or parameters with no scheme
  // before them.
  const struct {
    const char* header;
    bool answerable;
  } rows[] = {
      {"Digest realm=\"r\", nonce=\"n\"", true},  // no qop: the old form
      {"Basic realm=\"r\"", false},
      {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", false},
      {"Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess", false},
      {"Digest realm=\"r\", nonce=\"\"", false},
      {"Digest realm=\"r\"", false},
      {"Digest realm=\"r\", nonce=\"unterminated", false},
      {"realm=\"r\", nonce=\"n\"", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ChooseDigest(ParseChallenges({row.header})).has_value(), row.answerable)
        << row.header;
  // The nonce is repeated in the answer, so an oversized one is turned down instead of swelling
  // the request.
  EXPECT_FALSE(ChooseDigest(
      ParseChallenges({"Digest realm=\"r\", nonce=\"" + std::string(5000, 'n') + "\""})));
}

TEST(DigestAuth, SeveralChallengesInOneHeaderAndTheSchemeAskedFor) {
  // Commas separate both challenges and parameters: "Digest realm=" opens a second challenge,
  // while "nonce=abc" still belongs to it. Unquoted values and an uppercase TRUE are accepted.
  const std::vector<TAuthChallenge> c = ParseChallenges(
      {"Basic realm=\"a b\", Digest realm=\"x\\\"y\", nonce=abc, stale=TRUE, qop=auth"});
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].scheme, "Basic");
  EXPECT_EQ(c[0].Param("realm"), "a b");
  EXPECT_EQ(c[1].Param("realm"), "x\"y");
  const std::optional<TDigestChallenge> d = ChooseDigest(c);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->stale);
  EXPECT_EQ(d->nonce, "abc");
  // Digest is named although Basic comes first; without Digest, the example below names Negotiate,
  // the first listed.
  EXPECT_EQ(AskedScheme(c), "Digest");
  EXPECT_EQ(AskedScheme(ParseChallenges({"Negotiate abc==, Basic realm=\"r\""})), "Negotiate");
  EXPECT_EQ(AskedScheme({}), "");
  // A quote in the user name cannot break out of its quoted string.
  EXPECT_NE(DigestAuthorization(*d, "GET", "/", "a\"b", "p", 1, "c").find("username=\"a\\\"b\""),
            std::string::npos);
}

}  // namespace
}  // namespace lumotra
