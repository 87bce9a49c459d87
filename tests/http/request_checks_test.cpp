#include "http/request_checks.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumotra {
namespace {

TEST(RequestChecks, ParseIntParam) {
  struct Row {
    std::string text;
    int value;
  } good[] = {{"5", 5}, {"-40", -40}, {"+7", 7}, {"0", 0}, {"2147483647", 2147483647}};
  for (const auto& r : good) EXPECT_EQ(ParseIntParam(r.text), r.value) << r.text;
  for (std::string bad : {"", "abc", "5x", " 5", "5 ", "1.5", "+-5", "2147483648", "0x10"})
    EXPECT_THROW(ParseIntParam(bad), std::invalid_argument) << bad;
  try {
    ParseIntParam("abc");
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

TEST(RequestChecks, ForeignOrigin) {
  struct Row {
    std::string host, origin, referer;
    bool foreign;
  } rows[] = {
      {"cam:8080", "", "", false},
      {"cam:8080", "http://cam:8080", "", false},
      {"cam:8080", "", "http://CAM:8080/admin/cams.html", false},
      {"cam:8080", "http://evil.example", "", true},
      {"cam:8080", "", "http://evil.example/cam:8080/", true},
      {"cam:8080", "http://cam:9090", "", true},
      {"cam:8080", "null", "", true},
      {"cam:8080", "", "https://user@cam:8080/x", false},
      {"", "http://cam:8080", "", true},
  };
  for (const auto& r : rows) {
    THttpRequest req;
    req.host = r.host;
    req.origin = r.origin;
    req.referer = r.referer;
    EXPECT_EQ(IsForeignOrigin(req), r.foreign) << r.origin << r.referer;
  }
}

TEST(RequestChecks, SafeDocumentsAndLocationEncoding) {
  for (std::string ok : {"/", "/a/b.html", "/a..b/", "/.hidden", "/a/./b"}) EXPECT_TRUE(IsSafeDocument(ok)) << ok;
  for (std::string bad : {std::string("/.."), std::string("/../x"), std::string("/a/../b"), std::string("/a/.."),
                          std::string("/a\0b", 4), std::string("/a\\..\\b")})
    EXPECT_FALSE(IsSafeDocument(bad)) << bad;
  EXPECT_EQ(EncodePathForLocation("/a b/\xC0%?#\r\n"), "/a%20b/%C0%25%3F%23%0D%0A");
  EXPECT_EQ(EncodePathForLocation("/admin"), "/admin");
}

}  // namespace
}  // namespace lumotra
