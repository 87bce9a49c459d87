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

TEST(RequestChecks, ForgeryReason) {
  constexpr char kPage[] = "text/html,application/xhtml+xml,*/*;q=0.8";
  struct Row {
    std::string method, host, origin, referer, fetch_site, accept;
    bool browser_header;
    std::string_view header;  // empty: the request may go on
    std::string user_agent = "";
  } rows[] = {
      // Not a browser's: scripts and curl keep the GET form.
      {"GET", "cam:8080", "", "", "", "", false, ""},
      {"GET", "cam:8080", "", "", "", "*/*", false, ""},
      {"GET", "cam:8080", "", "", "", "*/*", false, "", "curl/7.88.1"},
      {"POST", "cam:8080", "", "", "", "", false, ""},
      // Our own pages: a POST with our own origin.
      {"POST", "cam:8080", "http://cam:8080", "", "", kPage, false, ""},
      {"POST", "cam:8080", "http://CAM:8080", "http://cam:8080/admin/cams.html", "same-origin",
       kPage, true, ""},
      {"POST", "cam:8080", "https://cam:8080", "", "", "", false, ""},  // behind a TLS proxy
      {"POST", "cam", "http://cam", "", "", "", false, ""},
      // A browser's GET is never a change: a link, a typed address, an image.
      {"GET", "cam:8080", "", "", "", kPage, false, "Method"},
      {"GET", "cam:8080", "", "", "", "", true,
       "Method"},  // Upgrade-Insecure-Requests or Sec-Fetch-*
      {"GET", "cam:8080", "", "", "none", "", true, "Method"},
      {"GET", "cam:8080", "", "http://cam:8080/admin/cams.html", "same-origin", "", true, "Method"},
      {"HEAD", "cam:8080", "", "", "", "TEXT/HTML", false, "Method"},
      // An image, or a no-cors fetch: only the User-Agent tells.
      {"GET", "cam:8080", "", "", "", "image/avif,image/webp,*/*", false, "Method",
       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36"},
      // A browser's POST without its origin.
      {"POST", "cam:8080", "", "", "", kPage, false, "Origin"},
      {"POST", "cam:8080", "", "http://cam:8080/admin/", "", "", false, "Origin"},
      // Another site.
      {"POST", "cam:8080", "http://evil.example", "", "", "", false, "Origin"},
      {"POST", "cam:8080", "null", "", "", "", false, "Origin"},
      {"POST", "cam:8080", "http://cam:9090", "", "", "", false, "Origin"},
      {"POST", "cam:8080", "http://cam:8080.evil", "", "", "", false, "Origin"},
      {"POST", "cam:8080", "ftp://cam:8080", "", "", "", false, "Origin"},
      {"POST", "", "http://cam:8080", "", "", "", false, "Origin"},
      {"GET", "cam:8080", "", "http://evil.example/cam:8080/", "", "", false, "Referer"},
      {"POST", "cam:8080", "http://cam:8080", "http://evil.example/", "", "", false, "Referer"},
      {"POST", "cam:8080", "http://cam:8080", "", "cross-site", "", true, "Sec-Fetch-Site"},
      {"POST", "cam:8080", "http://cam:8080", "", "Same-Site", "", true, "Sec-Fetch-Site"},
  };
  for (const auto& r : rows) {
    THttpRequest req;
    req.method = r.method;
    req.host = r.host;
    req.origin = r.origin;
    req.referer = r.referer;
    req.sec_fetch_site = r.fetch_site;
    req.accept = r.accept;
    req.browser_header = r.browser_header;
    req.user_agent = r.user_agent;
    std::optional<TForgeryReason> reason = ForgeryReason(req);
    EXPECT_EQ(reason ? reason->header : std::string_view(), r.header)
        << r.method << " " << r.origin << " | " << r.referer << " | " << r.fetch_site << " | "
        << r.accept;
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
