// The PROXY protocol header (versions 1 and 2) that a load balancer such as
// HAProxy ("send-proxy", "send-proxy-v2") puts before the first byte of a
// connection to tell the address of the client it accepted. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "http/client_address.h"

namespace lumotra {

// The longest header taken: a version 1 line is at most 107 bytes; a version
// 2 header is 16 bytes and its addresses plus TLVs (a few hundred bytes from
// HAProxy even with its TLS details).
inline constexpr size_t kProxyHeaderMaxBytes = 4096;

struct TProxyHeader {
  enum class TStatus {
    kNone,      // the bytes are no PROXY header: an ordinary request
    kNeedMore,  // a header may be under way: read more and ask again
    kBad,       // a PROXY header, but malformed, too long or of an unknown kind
    kDone,      // a whole header of `length` bytes
  };
  TStatus status = TStatus::kNone;
  size_t length = 0;
  // The client's address; empty for a header that names none (version 1
  // "UNKNOWN", version 2 LOCAL or an unspecified or UNIX family): the
  // connection's own peer then stands.
  std::optional<TIpAddress> source;
};

// Reads the header at the start of `bytes`, everything received so far.
TProxyHeader ReadProxyHeader(std::string_view bytes);

}  // namespace lumotra
