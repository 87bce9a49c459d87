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

TEST(RequestChecks, CrossSiteHeader) {
  struct Row {
    std::string host, origin, referer, fetch_site;
    std::string_view header;
  } rows[] = {
      {"cam:8080", "", "", "", ""},
      {"cam:8080", "http://cam:8080", "", "same-origin", ""},
      {"cam:8080", "", "http://CAM:8080/admin/cams.html", "", ""},
      {"cam:8080", "", "", "none", ""},
      {"cam:8080", "http://evil.example", "", "", "Origin"},
      {"cam:8080", "", "http://evil.example/cam:8080/", "", "Referer"},
      {"cam:8080", "http://cam:9090", "", "", "Origin"},
      {"cam:8080", "null", "", "", "Origin"},
      {"cam:8080", "", "https://user@cam:8080/x", "", ""},
      {"", "http://cam:8080", "", "", "Origin"},
      {"cam:8080", "", "", "cross-site", "Sec-Fetch-Site"},
      {"cam:8080", "", "", "Same-Site", "Sec-Fetch-Site"},
      {"cam:8080", "http://cam:8080", "http://cam:8080/", "cross-site", "Sec-Fetch-Site"},
  };
  for (const auto& r : rows) {
    THttpRequest req;
    req.host = r.host;
    req.origin = r.origin;
    req.referer = r.referer;
    req.sec_fetch_site = r.fetch_site;
    EXPECT_EQ(CrossSiteHeader(req), r.header) << r.origin << " | " << r.referer << " | " << r.fetch_site;
  }
}

TEST(RequestChecks, TrimBlanks) {
  EXPECT_EQ(TrimBlanks(" \t\r\n\x01 a b \x7F\x1F "), "a b");
  EXPECT_EQ(TrimBlanks("\xA0x\xA0"), "\xA0x\xA0");  // no-break space is not a blank here
  EXPECT_EQ(TrimBlanks("   "), "");
}

TEST(RequestChecks, SafeDocumentsAndLocationEncoding) {
  for (std::string ok : {"/", "/a/b.html", "/a..b/", "/.hidden", "/a/./b"}) EXPECT_TRUE(IsSafeDocument(ok)) << ok;
  for (std::string bad : {std::string("/.."), std::string("/../x"), std::string("/a/../b"), std::string("/a/.."),
                          std::string("/a\0b", 4), std::string("/a\\..\\b")})
    EXPECT_FALSE(IsSafeDocument(bad)) << bad;
  EXPECT_EQ(EncodePathForLocation("/a b/\xC0%?#\r\n"), "/a%20b/%C0%25%3F%23%0D%0A");
  EXPECT_EQ(EncodePathForLocation("/admin"), "/admin");
}

TEST(RequestChecks, TransferCoding) {
  struct Row {
    std::vector<std::string_view> te;
    bool content_length;
    bool ok;
  } rows[] = {
      {{}, false, true},
      {{}, true, true},
      {{"chunked"}, false, true},
      {{"Chunked "}, false, true},
      {{" , chunked,"}, false, true},
      {{"chunked"}, true, false},
      {{"gzip"}, true, false},
      {{"gzip"}, false, false},
      {{"gzip, chunked"}, false, false},
      {{"chunked, chunked"}, false, false},
      {{"gzip", "chunked"}, false, false},
      {{""}, false, false},
      {{"identity"}, false, false},
  };
  for (const auto& r : rows) {
    std::string shown;
    for (auto v : r.te) shown += std::string(v) + "|";
    EXPECT_EQ(AcceptableTransferCoding(r.te, r.content_length), r.ok)
        << shown << " cl=" << r.content_length;
  }
}

}  // namespace
}  // namespace lumotra
