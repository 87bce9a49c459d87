// The client's address as a chain of trusted proxies tells it in
// X-Forwarded-For. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "http/client_address.h"

namespace lumotra {

// The most addresses of one X-Forwarded-For value looked at.
inline constexpr int kForwardedForMaxHops = 32;

// `forwarded_for` is the X-Forwarded-For value (several fields joined by ","),
// `peer` the address that sent it. While the peer is a trusted proxy, the
// client is the rightmost address of the list that is not one (each proxy
// appends the address it accepted, so entries left of the first untrusted
// one may be anything the client wrote); when every entry is trusted, the
// leftmost. Nothing when the peer is not trusted, the list names no address,
// an entry on the way is not an address, or more than kForwardedForMaxHops
// entries are looked at: the peer's own address then stands.
std::optional<TIpAddress> ClientFromForwardedFor(const TIpAddress& peer,
                                                 std::string_view forwarded_for,
                                                 const TAddressList& trusted);

}  // namespace lumotra
