#include "camera/url.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "camera/socket_ops.h"
#include "text/base64.h"

namespace lumotra {
namespace {

TEST(TextSplit, FirstOccurrenceOrWholeText) {
  EXPECT_EQ(TextBefore("a:b:c", ":"), "a");
  EXPECT_EQ(TextAfter("a:b:c", ":"), "b:c");
  EXPECT_EQ(TextBefore("abc", "::"), "abc");
  EXPECT_EQ(TextAfter("abc", "::"), "abc");
  EXPECT_EQ(TextAfter("ab://", "://"), "");
}

struct UrlRow {
  const char* url;
  TURLParts want;
};

TEST(ParseURL, Table) {
  const UrlRow rows[] = {
      {"cam", {"http", "", "", "cam", "80", "/", "", "/"}},
      {"http://admin:se:cret@h:81/a/b?x=1&y=2",
       {"http", "admin", "se:cret", "h", "81", "/a/b", "x=1&y=2", "/a/b?x=1&y=2"}},
      {"https://h", {"https", "", "", "h", "443", "/", "", "/"}},
      {"ftp://h", {"ftp", "", "", "h", "21", "/", "", "/"}},
      {"HTTPS://h", {"HTTPS", "", "", "h", "443", "/", "", "/"}},
      {"https://h:8443/", {"https", "", "", "h", "8443", "/", "", "/"}},
      {"http://[fe80::1]:8080/x", {"http", "", "", "fe80::1", "8080", "/x", "", "/x"}},
      {"http://[fe80::1]/x", {"http", "", "", "fe80::1", "80", "/x", "", "/x"}},
      {"http://a/b@c", {"http", "", "", "a", "80", "/b@c", "", "/b@c"}},
      {"http://u@h", {"http", "u", "", "h", "80", "/", "", "/"}},
      {"http://u:p@ss@h/", {"http", "u", "p", "ss@h", "80", "/", "", "/"}},
      {"http://:81/", {"http", "", "", "localhost", "81", "/", "", "/"}},
      {"http://h:x/", {"http", "", "", "h", "x", "/", "", "/"}},
      {"http://u:p@h:80cgi/x?", {"http", "u", "p", "h", "80cgi", "/x", "", "/x?"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const TURLParts got = ParseURL(row.url);
    EXPECT_EQ(got.protocol, row.want.protocol);
    EXPECT_EQ(got.user, row.want.user);
    EXPECT_EQ(got.password, row.want.password);
    EXPECT_EQ(got.host, row.want.host);
    EXPECT_EQ(got.port, row.want.port);
    EXPECT_EQ(got.path, row.want.path);
    EXPECT_EQ(got.query, row.want.query);
    EXPECT_EQ(got.full_path, row.want.full_path);
  }
}

TEST(EncodeBase64, Table) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {":", "Og=="},
      {"root:mjpg", "cm9vdDptanBn"},
      {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(EncodeBase64(in), want) << in;
}

TEST(EncodeBase64, LongCredentialsStayOnOneLine) {
  std::string expect;
  for (int i = 0; i < 20; ++i) expect += "YWFh";
  EXPECT_EQ(EncodeBase64(std::string(60, 'a')), expect);
}

// What each address is, written back as text with its port.
std::vector<std::string> Addresses(const std::string& host) {
  std::vector<std::string> out;
  for (const TAddress& a : ResolveHost(host, 8080)) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.storage.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a.storage);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      out.push_back(std::string(text) + ":" + std::to_string(ntohs(v4->sin_port)));
    } else {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a.storage);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      out.push_back("[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port)));
    }
  }
  return out;
}

TEST(ResolveHost, LiteralsOfBothFamiliesNamesAndNothingForAnUnknownName) {
  EXPECT_EQ(Addresses("127.0.0.2"), std::vector<std::string>{"127.0.0.2:8080"});
  EXPECT_EQ(Addresses("::1"), std::vector<std::string>{"[::1]:8080"});
  EXPECT_EQ(Addresses("[::1]"), std::vector<std::string>{"[::1]:8080"});
  const std::vector<std::string> local = Addresses("localhost");
  EXPECT_FALSE(local.empty());
  EXPECT_TRUE(Addresses("").empty());
  // An empty label: the name fails before any resolver is asked, so no query leaves the machine.
  EXPECT_TRUE(Addresses("no-such-camera..invalid").empty());
}

TEST(HostForHeader, AnIPv6LiteralIsBracketedOnce) {
  EXPECT_EQ(HostForHeader("::1"), "[::1]");
  EXPECT_EQ(HostForHeader("[::1]"), "[::1]");
  EXPECT_EQ(HostForHeader("cam.local"), "cam.local");
  EXPECT_EQ(BareHost("[fe80::1]"), "fe80::1");
}

}  // namespace
}  // namespace lumotra
