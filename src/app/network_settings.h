// Where the server listens and which reverse proxies it trusts to name a
// client, read from the environment. Threads: the starting (owner) thread.
#pragma once

#include <string>

#include "http/client_address.h"

namespace lumotra {

// LUMOTRA_LISTEN_ADDRESS: one IPv4 or IPv6 address to listen on; unset or
// empty: every address, IPv6 and IPv4.
std::string ListenAddressFromEnvironment();

// LUMOTRA_TRUSTED_PROXIES: addresses and CIDR blocks, separated by commas or
// blanks, whose PROXY header or X-Forwarded-For names the client. Unset or
// empty: none. A list with an entry that is no address or block trusts no
// proxy, and says so on the log.
TAddressList TrustedProxiesFromEnvironment();

}  // namespace lumotra
