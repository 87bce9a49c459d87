#include "http/proxy_header.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lumotra {

namespace {

using TStatus = TProxyHeader::TStatus;

constexpr std::string_view kV1Signature = "PROXY ";
constexpr std::string_view kV2Signature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr size_t kV1MaxBytes = 107;  // CR LF included
constexpr size_t kV2FixedBytes = 16;

TProxyHeader Bad() { return {TStatus::kBad, 0, std::nullopt}; }

// `bytes` starts like `signature` as far as either goes.
bool StartsLike(std::string_view bytes, std::string_view signature) {
  const size_t n = std::min(bytes.size(), signature.size());
  return bytes.substr(0, n) == signature.substr(0, n);
}

// "PROXY TCP4 1.2.3.4 5.6.7.8 1111 2222\r\n" or "PROXY UNKNOWN ...\r\n".
TProxyHeader ReadV1(std::string_view bytes) {
  const size_t end = bytes.substr(0, kV1MaxBytes).find("\r\n");
  if (end == std::string_view::npos) {
    if (bytes.size() >= kV1MaxBytes) return Bad();
    // A bare LF or another control byte can never become a valid line.
    if (bytes.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) return Bad();
    return {TStatus::kNeedMore, 0, std::nullopt};
  }
  std::string_view line = bytes.substr(kV1Signature.size(), end - kV1Signature.size());
  if (line.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) return Bad();
  // The proxy does not know the client: whatever follows is to be skipped.
  if (line == "UNKNOWN" || line.starts_with("UNKNOWN "))
    return {TStatus::kDone, end + 2, std::nullopt};
  std::string_view fields[5];
  int n = 0;
  while (!line.empty() && n < 6) {
    const size_t space = line.find(' ');
    if (space == 0) return Bad();  // one space between fields, exactly
    if (n == 5) return Bad();      // a sixth field
    fields[n++] = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    if (space != std::string_view::npos && line.empty()) return Bad();
  }
  const bool v4 = fields[0] == "TCP4", v6 = fields[0] == "TCP6";
  if ((!v4 && !v6) || n != 5) return Bad();
  auto source = ParseIpAddress(fields[1]);
  auto destination = ParseIpAddress(fields[2]);
  if (!source || !destination) return Bad();
  // Each address of the family the line names: "::ffff:1.2.3.4" is no TCP4 address.
  const bool source_dotted = fields[1].find(':') == std::string_view::npos;
  const bool destination_dotted = fields[2].find(':') == std::string_view::npos;
  if (source_dotted != v4 || destination_dotted != v4) return Bad();
  for (std::string_view port : {fields[3], fields[4]}) {
    if (port.empty() || port.size() > 5 || (port.size() > 1 && port[0] == '0')) return Bad();
    int value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return Bad();
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return Bad();
  }
  return {TStatus::kDone, end + 2, source};
}

// 12-byte signature, version and command, family and protocol, a 16-bit
// length of what follows (addresses, then TLVs).
TProxyHeader ReadV2(std::string_view bytes) {
  if (bytes.size() < kV2FixedBytes) return {TStatus::kNeedMore, 0, std::nullopt};
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const int version = b[12] >> 4, command = b[12] & 0x0f;
  const int family = b[13] >> 4, protocol = b[13] & 0x0f;
  const size_t length = kV2FixedBytes + ((size_t{b[14]} << 8) | b[15]);
  if (version != 2 || command > 1) return Bad();
  if (family > 3 || protocol > 2) return Bad();
  if (length > kProxyHeaderMaxBytes) return Bad();
  // Room for the addresses the family names.
  static constexpr size_t kAddressBytes[] = {0, 12, 36, 216};
  if (length < kV2FixedBytes + kAddressBytes[family]) return Bad();
  if (bytes.size() < length) return {TStatus::kNeedMore, 0, std::nullopt};
  TProxyHeader out{TStatus::kDone, length, std::nullopt};
  // LOCAL is the proxy's own connection (a health check): no client named.
  if (command == 1 && protocol != 0) {
    if (family == 1) out.source = IpV4Address(b + kV2FixedBytes);
    if (family == 2) out.source = IpV6Address(b + kV2FixedBytes);
  }
  return out;
}

}  // namespace

TProxyHeader ReadProxyHeader(std::string_view bytes) {
  if (bytes.empty()) return {TStatus::kNeedMore, 0, std::nullopt};
  if (StartsLike(bytes, kV2Signature))
    return bytes.size() < kV2Signature.size() ? TProxyHeader{TStatus::kNeedMore, 0, std::nullopt}
                                              : ReadV2(bytes);
  if (StartsLike(bytes, kV1Signature))
    return bytes.size() < kV1Signature.size() ? TProxyHeader{TStatus::kNeedMore, 0, std::nullopt}
                                              : ReadV1(bytes);
  return {};
}

}  // namespace lumotra
