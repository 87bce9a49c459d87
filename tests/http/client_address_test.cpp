// Client addresses, trusted proxy lists, the PROXY header and X-Forwarded-For:
// the pure readers a proxied client's address comes from.
#include "http/client_address.h"

#include <gtest/gtest.h>

#include <string>

#include "http/forwarded_for.h"
#include "http/proxy_header.h"

namespace lumotra {
namespace {

// Writes "-" for no address, so the tables below can hold accepted and refused input in the same
// column of strings.
std::string Text(const std::optional<TIpAddress>& a) { return a ? FormatIpAddress(*a) : "-"; }

TEST(ClientAddress, OneWrittenFormForEachClient) {
  // The mapped rows matter most: an IPv4 client seen through an IPv6 socket must get the same text
  // as one seen directly. In the hexadecimal row, 0102 and 0304 are the bytes 1, 2, 3 and 4.
  // Ports, brackets, zones and surrounding blanks are refused, not trimmed.
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::ffff:1.2.3.4", "1.2.3.4"},
      {"::FFFF:0102:0304", "1.2.3.4"},
      {"::1", "::1"},
      {"2001:DB8:0:0::1", "2001:db8::1"},
      {"1.2.3", "-"},
      {"1.2.3.4:80", "-"},
      {"[::1]", "-"},
      {"fe80::1%lo", "-"},
      {"", "-"},
      {" 1.2.3.4", "-"},
      {"unknown", "-"},
  };
  for (const auto& r : rows) EXPECT_EQ(Text(ParseIpAddress(r.in)), r.out) << r.in;
}

TEST(ClientAddress, TrustedListMatchesAddressesAndBlocksOfBothFamilies) {
  // The text mixes commas, single and double blanks and a leading blank on purpose, since all of
  // them separate entries.
  auto list = TAddressList::Parse(" 10.0.0.0/8, 127.0.0.1  fd00::/8,::1 192.168.1.0/30");
  ASSERT_TRUE(list);
  const struct {
    const char* address;
    // The /30 block leaves two free bits and so covers last bytes 0 to 3: the row ending in 3
    // matches and the one ending in 4 does not. An entry without a prefix length matches that one
    // address alone.
    bool trusted;
  } rows[] = {
      {"10.200.3.4", true},  {"::ffff:10.1.1.1", true}, {"11.0.0.1", false}, {"127.0.0.1", true},
      {"127.0.0.2", false},  {"fd12::5", true},         {"fe00::5", false},  {"::1", true},
      {"192.168.1.3", true}, {"192.168.1.4", false},    {"::2", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(list->Contains(*ParseIpAddress(r.address)), r.trusted) << r.address;
  // Empty text is a valid list that holds nothing, unlike the failed parse of a bad entry.
  EXPECT_TRUE(TAddressList::Parse("")->Empty());
  ASSERT_TRUE(TAddressList::Parse("0.0.0.0/0"));
  EXPECT_TRUE(TAddressList::Parse("0.0.0.0/0")->Contains(*ParseIpAddress("8.8.8.8")));
  EXPECT_FALSE(TAddressList::Parse("0.0.0.0/0")->Contains(*ParseIpAddress("::8")))
      << "IPv4 blocks hold IPv4 only";
  // Prefix lengths stop at 32 for IPv4 and 128 for IPv6; a missing, negative or partly numeric
  // length is refused too.
  for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "10.0.0.0/-1",
                          "host.example", "10.0.0.0/8;", "1.2.3.4/08x"}) {
    std::string error;
    // A good entry stands in front of each bad one, to show that one bad entry refuses the whole
    // list instead of leaving a shorter one.
    EXPECT_FALSE(TAddressList::Parse(std::string("127.0.0.1,") + bad, &error)) << bad;
    // The error is the offending entry itself, without the good one before it.
    EXPECT_EQ(error, bad);
  }
}

using TStatus = TProxyHeader::TStatus;

// Builds a binary header: 12 bytes of signature, one byte each for version with command and for
// family with protocol, then the body size in two bytes. The fixed part is 16 bytes, so a 12-byte
// body gives the length 28 expected below.
std::string V2(uint8_t version_command, uint8_t family, std::string body) {
  // The explicit size is needed because the signature contains a zero byte, at which a plain C
  // string would end.
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h += static_cast<char>(version_command);
  h += static_cast<char>(family);
  // The high byte goes first: a body of 5000 bytes is written as 0x13 0x88.
  h += static_cast<char>(body.size() >> 8);
  h += static_cast<char>(body.size() & 0xff);
  return h + body;
}
const std::string kV4Addresses("\xC0\x00\x02\x01\x7F\x00\x00\x01\x30\x39\x1F\x90",
                               12);  // 192.0.2.1 -> 127.0.0.1
// Two addresses of 16 bytes and 4 bytes of ports make 36, and with the fixed 16 the header is 52
// bytes long.
const std::string kV6Addresses = std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') +
                                 "\x07" + std::string(15, '\0') + "\x01" +
                                 std::string("\x30\x39\x1F\x90", 4);

// Each row whole and split at every offset: a prefix is either still
// undecided or already what the whole gives; the whole gives the row.
TEST(ProxyHeader, ReadsVersionsOneAndTwoAndRefusesBadHeaders) {
  // Appended to some headers to show that the reported length stops where the request begins.
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  const struct {
    std::string in;
    TStatus status;
    // How many bytes the caller has to skip to reach the request; 0 unless the status is kDone.
    size_t length;
    // "-" beside kDone means a well-formed header that names no client, which differs from kBad.
    const char* source;
    const char* why;
  } rows[] = {
      {request, TStatus::kNone, 0, "-", "an ordinary request"},
      {"POST / HTTP/1.1\r\n", TStatus::kNone, 0, "-", "a method that starts with P"},
      {"PROXY TCP4 192.0.2.1 127.0.0.1 12345 8080\r\n" + request, TStatus::kDone, 43, "192.0.2.1",
       "v1 TCP4"},
      {"PROXY TCP6 2001:db8::7 ::1 12345 8080\r\n", TStatus::kDone, 39, "2001:db8::7", "v1 TCP6"},
      {"PROXY UNKNOWN\r\n", TStatus::kDone, 15, "-", "v1 without a client"},
      {"PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n", TStatus::kDone, 35, "-",
       "v1 unknown with addresses"},
      {"PROXY TCP4 192.0.2.1 127.0.0.1 12345\r\n", TStatus::kBad, 0, "-", "v1 port missing"},
      {"PROXY TCP4 192.0.2.1 127.0.0.1 12345 8080 9\r\n", TStatus::kBad, 0, "-",
       "v1 field too many"},
      {"PROXY TCP4 192.0.2.1  127.0.0.1 12345 8080\r\n", TStatus::kBad, 0, "-", "v1 two spaces"},
      {"PROXY TCP4 ::1 127.0.0.1 1 2\r\n", TStatus::kBad, 0, "-", "v1 IPv6 address under TCP4"},
      {"PROXY TCP6 1.2.3.4 ::1 1 2\r\n", TStatus::kBad, 0, "-", "v1 IPv4 address under TCP6"},
      {"PROXY TCP4 1.2.3.4 5.6.7.8 65536 2\r\n", TStatus::kBad, 0, "-", "v1 port too big"},
      {"PROXY TCP4 1.2.3.4 5.6.7.8 01 2\r\n", TStatus::kBad, 0, "-", "v1 port with a leading zero"},
      {"PROXY UDP4 1.2.3.4 5.6.7.8 1 2\r\n", TStatus::kBad, 0, "-", "v1 unknown family"},
      {"PROXY TCP4 1.2.3.4 5.6.7.8 1 2\n", TStatus::kBad, 0, "-", "v1 bare LF"},
      {"PROXY " + std::string(120, 'A'), TStatus::kBad, 0, "-", "v1 too long"},
      {"PROXY TCP4 1.2.3.4", TStatus::kNeedMore, 0, "-", "v1 truncated"},
      {V2(0x21, 0x11, kV4Addresses) + request, TStatus::kDone, 28, "192.0.2.1", "v2 TCP over IPv4"},
      {V2(0x21, 0x21, kV6Addresses), TStatus::kDone, 52, "2001:db8::7", "v2 TCP over IPv6"},
      {V2(0x21, 0x11, kV4Addresses + std::string("\x04\x00\x01X", 4)), TStatus::kDone, 32,
       "192.0.2.1", "v2 with a TLV"},
      {V2(0x20, 0x11, kV4Addresses), TStatus::kDone, 28, "-", "v2 LOCAL (a health check)"},
      {V2(0x21, 0x00, ""), TStatus::kDone, 16, "-", "v2 unspecified family"},
      {V2(0x21, 0x31, std::string(216, '\0')), TStatus::kDone, 232, "-", "v2 UNIX socket"},
      {V2(0x11, 0x11, kV4Addresses), TStatus::kBad, 0, "-", "v2 version 1 in the binary form"},
      {V2(0x22, 0x11, kV4Addresses), TStatus::kBad, 0, "-", "v2 unknown command"},
      {V2(0x21, 0x41, kV4Addresses), TStatus::kBad, 0, "-", "v2 unknown family"},
      {V2(0x21, 0x13, kV4Addresses), TStatus::kBad, 0, "-", "v2 unknown protocol"},
      {V2(0x21, 0x21, kV4Addresses), TStatus::kBad, 0, "-", "v2 IPv6 family, IPv4 room"},
      {V2(0x21, 0x11, std::string(5000, '\0')), TStatus::kBad, 0, "-", "v2 too long"},
      {V2(0x21, 0x11, kV4Addresses).substr(0, 20), TStatus::kNeedMore, 0, "-", "v2 truncated"},
      {std::string("\r\n\r\n\0\r\nQUIX\n", 12) + "abcd", TStatus::kNone, 0, "-",
       "v2 bad signature"},
  };
  for (const auto& r : rows) {
    // The cuts start at 0, so empty input is covered as well, and end with the whole row.
    for (size_t cut = 0; cut <= r.in.size(); ++cut) {
      const TProxyHeader got = ReadProxyHeader(std::string_view(r.in).substr(0, cut));
      if (cut == r.in.size()) {
        EXPECT_EQ(got.status, r.status) << r.why;
        EXPECT_EQ(got.length, r.length) << r.why;
        EXPECT_EQ(Text(got.source), r.source) << r.why;
      } else if (got.status != TStatus::kNeedMore) {
        // A verdict on a prefix is final. If a cut gave kNone where the whole gives kDone, a
        // header arriving in pieces would be taken for a request.
        EXPECT_EQ(got.status, r.status) << r.why << " cut at " << cut;
        // Rows with bytes behind the header reach kDone before their end: the v1 TCP4 row is
        // decided at byte 43, and later cuts must still report 43.
        if (got.status == TStatus::kDone) {
          EXPECT_EQ(got.length, r.length) << r.why << " cut at " << cut;
        }
      }
    }
  }
}

TEST(ForwardedFor, RightmostAddressThatIsNotATrustedProxy) {
  const TAddressList trusted = *TAddressList::Parse("127.0.0.1 10.0.0.0/8 ::1");
  // Commas alone yield only empty elements, which must neither count as hops nor hide the address
  // behind them.
  const std::string many(100000, ',');
  std::string hops;
  // Forty listed proxies stand to the right of the client. The reader gives up before it gets
  // there and must then report no client, not one of the hops.
  for (int i = 0; i < 40; ++i) hops += "10.0.0.1,";
  const struct {
    // The address the connection itself comes from. Unless it is on the list, the header is
    // ignored.
    const char* peer;
    std::string xff;
    const char* client;
    const char* why;
  } rows[] = {
      {"127.0.0.1", "192.0.2.7", "192.0.2.7", "one proxy"},
      {"127.0.0.1", "6.6.6.6, 192.0.2.7, 10.1.1.1", "192.0.2.7",
       "a chain: what the client wrote is skipped"},
      {"::1", "2001:db8::5", "2001:db8::5", "IPv6"},
      {"127.0.0.1", "::ffff:192.0.2.7", "192.0.2.7", "IPv4-mapped written as IPv4"},
      {"127.0.0.1", "10.2.2.2, 10.1.1.1", "10.2.2.2", "every entry trusted: the leftmost"},
      {"192.0.2.9", "6.6.6.6", "-", "untrusted peer: ignored"},
      {"127.0.0.1", "", "-", "empty"},
      {"127.0.0.1", " , ,", "-", "only empty elements"},
      {"127.0.0.1", "192.0.2.7,,", "192.0.2.7", "empty elements are skipped"},
      {"127.0.0.1", "unknown", "-", "not an address"},
      {"127.0.0.1", "192.0.2.7, _hidden", "-", "a non-address on the way"},
      {"127.0.0.1", "_hidden, 192.0.2.7", "192.0.2.7",
       "a non-address past the client is never looked at"},
      {"127.0.0.1", "192.0.2.7:4711", "-", "with a port"},
      {"127.0.0.1", "[2001:db8::5]", "-", "in brackets"},
      {"127.0.0.1", many + "192.0.2.7", "192.0.2.7", "huge: empty elements"},
      {"127.0.0.1", "192.0.2.7," + hops, "-", "more trusted hops than are looked at"},
      {"127.0.0.1", std::string(100000, '9'), "-", "huge: one long entry"},
  };
  // The header is read from the right. In the chain row the last entry lies in a listed block and
  // is passed over, the middle one is not listed and becomes the client, and the first is never
  // reached.
  for (const auto& r : rows)
    EXPECT_EQ(Text(ClientFromForwardedFor(*ParseIpAddress(r.peer), r.xff, trusted)), r.client)
        << r.why;
}

}  // namespace
}  // namespace lumotra
