// Client addresses in the one form the server writes and counts them: an
// IPv4 client is "1.2.3.4" whether it came over IPv4 or as an IPv4-mapped
// IPv6 address ("::ffff:1.2.3.4"), an IPv6 client is its RFC 5952 text; and
// the list of proxies the operator trusts to tell a client's address. Pure;
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace lumotra {

// An IPv4 or IPv6 address, IPv4 kept as IPv4-mapped IPv6 (::ffff:a.b.c.d).
struct TIpAddress {
  std::array<uint8_t, 16> bytes{};
  bool IsV4() const;
  friend bool operator==(const TIpAddress&, const TIpAddress&) = default;
};

// The 4 bytes of an IPv4 address or the 16 of an IPv6 one, in network order.
TIpAddress IpV4Address(const uint8_t* four);
TIpAddress IpV6Address(const uint8_t* sixteen);
// "1.2.3.4", "::1", "::ffff:1.2.3.4" (taken as 1.2.3.4); no port, no
// brackets, no zone. Nothing for anything else.
std::optional<TIpAddress> ParseIpAddress(std::string_view text);
// The one written form (see the top of this file).
std::string FormatIpAddress(const TIpAddress& address);
// The address of an AF_INET or AF_INET6 socket address; nothing for others.
std::optional<TIpAddress> SocketAddress(const sockaddr* address);

// Addresses and CIDR blocks ("10.0.0.0/8", "::1", "fd00::/8"), IPv4 entries
// matching IPv4 clients however they came.
class TAddressList {
 public:
  // A list separated by commas or blanks; nothing when an entry is not an
  // address or block (the entry is named in `error`).
  static std::optional<TAddressList> Parse(std::string_view text, std::string* error = nullptr);
  bool Contains(const TIpAddress& address) const;
  bool Empty() const { return blocks_.empty(); }

 private:
  struct Block {
    TIpAddress base;
    int prefix_bits;  // of the 128
  };
  std::vector<Block> blocks_;
};

}  // namespace lumotra
