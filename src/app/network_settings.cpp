/*
 * Reads two network settings from environment variables: the address is passed on unchecked as
 * text, while the proxy list is parsed here and dropped whole on one bad entry.
 */
#include "app/network_settings.h"

#include <cstdlib>

#include "base/log.h"

namespace lumotra {

std::string ListenAddressFromEnvironment() {
  const char* text = std::getenv("LUMOTRA_LISTEN_ADDRESS");
  return text ? text : "";
}

TAddressList TrustedProxiesFromEnvironment() {
  const char* text = std::getenv("LUMOTRA_TRUSTED_PROXIES");
  if (!text) return {};
  std::string bad;
  if (auto list = TAddressList::Parse(text, &bad)) return *list;
  Logger().Error("LUMOTRA_TRUSTED_PROXIES: \"" + bad +
                 "\" is no address or CIDR block; no proxy is trusted");
  return {};
}

}  // namespace lumotra
