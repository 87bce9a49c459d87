#include "http/request_decoding.h"

#include <gtest/gtest.h>

namespace lumotra {
namespace {

TEST(DecodeTarget, DocumentAndParametersDecoded) {
  struct Row {
    std::string target;
    std::string document;
    ParamList params;
  } rows[] = {
      {"/", "/", {}},
      {"/live.html?channel=5&fps=12", "/live.html", {{"channel", "5"}, {"fps", "12"}}},
      {"/a%20b/c.html?x=1+2&y=%41%42", "/a b/c.html", {{"x", "1 2"}, {"y", "AB"}}},
      {"/p?name=%CF%F0%E8", "/p", {{"name", "\xCF\xF0\xE8"}}},      // Windows-1251 escaped
      {"/p?name=\xCF\xF0\xE8", "/p", {{"name", "\xCF\xF0\xE8"}}},   // and sent raw
      {"/\xC0.html", "/\xC0.html", {}},
      {"/p?a={x}|^`\"<>", "/p", {{"a", "{x}|^`\"<>"}}},
      {"/p?flag&empty=&a=b=c", "/p", {{"flag", ""}, {"empty", ""}, {"a", "b=c"}}},
      {"/x%2Fy%00z", std::string("/x/y\0z", 6), {}},
      {"http://host:8080/abs.html?q=1", "/abs.html", {{"q", "1"}}},
      // One normalised document: the ways around "/admin/" all arrive as it.
      {"//admin/error.html", "/admin/error.html", {}},
      {"/./admin/error.html", "/admin/error.html", {}},
      {"/%2fadmin/error.html", "/admin/error.html", {}},
      {"/%2Fadmin%2F%2E/error.html", "/admin/error.html", {}},
      {"http://127.0.0.1:8080//admin/error.html", "/admin/error.html", {}},
      {"/admin//./x/", "/admin/x/", {}},
  };
  for (const auto& r : rows) {
    auto d = DecodeTarget(r.target);
    ASSERT_TRUE(d) << r.target;
    EXPECT_EQ(d->document, r.document) << r.target;
    EXPECT_EQ(d->params, r.params) << r.target;
  }
}

TEST(NormalizeDocument, EmptyAndDotSegmentsGoDotDotStays) {
  const std::pair<std::string, std::string> rows[] = {
      {"", "/"},           {"/", "/"},           {"//", "/"},          {"/.", "/"},
      {"//admin", "/admin"}, {"/admin/.", "/admin/"}, {"/a//b/./c", "/a/b/c"}, {"/a/b/", "/a/b/"},
      {"/a/../b", "/a/../b"}, {"/..", "/.."},       {"/.x/..y", "/.x/..y"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(NormalizeDocument(in), out) << in;
}

TEST(DecodeTarget, MalformedTargetsRefused) {
  for (std::string bad : {"/a%zz", "/a%4", "/p?x=%G1", "relative/path", ""})
    EXPECT_FALSE(DecodeTarget(bad)) << bad;
}

TEST(DecodeFormBody, FormFieldsDecoded) {
  auto p = DecodeFormBody("user_name=%C8%E2%E0%ED&user_level=1000&note=a+b\r\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (ParamList{{"user_name", "\xC8\xE2\xE0\xED"}, {"user_level", "1000"}, {"note", "a b"}}));
  EXPECT_EQ(DecodeFormBody("")->size(), 0u);
  EXPECT_FALSE(DecodeFormBody("a=%"));
}

TEST(FindParam, NameWithoutRegardToCaseFirstWins) {
  ParamList p = {{"FPS", "12"}, {"fps", "13"}, {"\xCA\xE0\xED\xE0\xEB", "c"}};
  EXPECT_EQ(FindParam(p, "fps"), "12");
  EXPECT_EQ(FindParam(p, "\xEA\xE0\xED\xE0\xEB"), "c");  // Cyrillic folds too
  EXPECT_EQ(FindParam(p, "channel"), "");
}

TEST(DecodeBasicCredentials, Table) {
  struct Row {
    std::string header, user, password;
  } rows[] = {
      {"Basic cm9vdDpzZWNyZXQ=", "root", "secret"},
      {"basic   cm9vdDpzZWNyZXQ=", "root", "secret"},
      {"Basic dTpwOnE=", "u", "p:q"},  // the password may hold ":"
      {"Basic dTo=", "u", ""},
      {"Basic dQ==", "u", ""},
      {"Bearer cm9vdDpzZWNyZXQ=", "", ""},
      {"Basic !!!!", "", ""},
      {"Basic cm9vdDpzZWNyZXQ", "", ""},
      {"", "", ""},
  };
  for (const auto& r : rows) {
    auto [u, p] = DecodeBasicCredentials(r.header);
    EXPECT_EQ(u, r.user) << r.header;
    EXPECT_EQ(p, r.password) << r.header;
  }
}

}  // namespace
}  // namespace lumotra
