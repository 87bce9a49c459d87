/*
 * Parses, formats and matches IP addresses, and keeps lists of address blocks. Both families share
 * one 16-byte form, with IPv4 held as an IPv4-mapped IPv6 address, so comparing and matching need
 * no separate case per family. TAddressList::Parse turns text into blocks whose prefixes count
 * over all 128 bits, and Contains tests an address against them one by one.
 */
#include "http/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace lumotra {

namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool IsSpaceOrComma(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool TIpAddress::IsV4() const { return std::memcmp(bytes.data(), kMappedPrefix, 12) == 0; }

TIpAddress IpV4Address(const uint8_t* four) {
  TIpAddress a;
  std::memcpy(a.bytes.data(), kMappedPrefix, 12);
  std::memcpy(a.bytes.data() + 12, four, 4);
  return a;
}

TIpAddress IpV6Address(const uint8_t* sixteen) {
  TIpAddress a;
  std::memcpy(a.bytes.data(), sixteen, 16);
  return a;
}

std::optional<TIpAddress> ParseIpAddress(std::string_view text) {
  // inet_pton wants a terminated string; an address is never longer than this.
  char buf[INET6_ADDRSTRLEN + 1];
  // The size test leaves room for the terminator written below.
  if (text.empty() || text.size() >= sizeof buf) return std::nullopt;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  uint8_t bytes[16];
  if (::inet_pton(AF_INET, buf, bytes) == 1) return IpV4Address(bytes);
  if (::inet_pton(AF_INET6, buf, bytes) == 1) return IpV6Address(bytes);
  return std::nullopt;
}

std::string FormatIpAddress(const TIpAddress& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.IsV4())
    ::inet_ntop(AF_INET, address.bytes.data() + 12, text, sizeof text);
  else
    ::inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text);
  return text;
}

std::optional<TIpAddress> SocketAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    // The socket structure already holds the address in network byte order, so its bytes are
    // copied without swapping.
    return IpV4Address(reinterpret_cast<const uint8_t*>(&in->sin_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IpV6Address(in6->sin6_addr.s6_addr);
  }
  return std::nullopt;
}

// One bad entry refuses the whole list and is the one reported through error, which may be null.
// Empty text, or only separators, gives a list that contains no address.
std::optional<TAddressList> TAddressList::Parse(std::string_view text, std::string* error) {
  TAddressList list;
  size_t i = 0;
  while (i < text.size()) {
    if (IsSpaceOrComma(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsSpaceOrComma(text[end])) ++end;
    const std::string_view entry = text.substr(i, end - i);
    i = end;
    const size_t slash = entry.find('/');
    auto base = ParseIpAddress(entry.substr(0, slash));
    // Without a slash the entry stands for a single address, so the full width applies. This width
    // is also the upper limit for a written prefix: 33 is refused for IPv4 but accepted for IPv6.
    int bits = base && base->IsV4() ? 32 : 128;
    bool ok = base.has_value();
    if (ok && slash != std::string_view::npos) {
      const std::string_view digits = entry.substr(slash + 1);
      int n = -1;
      auto [end_ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      // The number must use up all the text after the slash, so an entry ending in /24x or in a
      // bare slash is refused.
      ok = !digits.empty() && ec == std::errc() && end_ptr == digits.data() + digits.size() &&
           n >= 0 && n <= bits;
      bits = n;
    }
    if (!ok) {
      if (error) *error = std::string(entry);
      return std::nullopt;
    }
    // An IPv4 block's prefix counts within the mapped form's last 32 bits.
    list.blocks_.push_back({*base, base->IsV4() ? 96 + bits : bits});
  }
  return list;
}

bool TAddressList::Contains(const TIpAddress& address) const {
  for (const Block& b : blocks_) {
    int bits = b.prefix_bits;
    size_t byte = 0;
    // Whole bytes are compared first. An IPv4 /20 is stored as 116 bits: 14 full bytes, then 4
    // bits for the mask below.
    for (; bits >= 8; bits -= 8, ++byte)
      if (address.bytes[byte] != b.base.bytes[byte]) break;
    // Eight or more bits left means the loop stopped at a byte that differs.
    if (bits >= 8) continue;
    // With 4 bits left, 0xff00 shifted right by 4 is 0x0ff0, and the cast keeps 0xf0, the top four
    // bits.
    const uint8_t mask = static_cast<uint8_t>(0xff00 >> bits);
    // Zero bits left must be tested first: after a full 128-bit match, byte is 16, one past the
    // end of the array.
    if (bits == 0 || ((address.bytes[byte] ^ b.base.bytes[byte]) & mask) == 0) return true;
  }
  return false;
}

}  // namespace lumotra
