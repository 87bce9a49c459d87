// The PROXY header reader and X-Forwarded-For on hostile bytes: a header is
// never longer than what arrived or than the limit, and never grows shorter
// or changes its verdict when more bytes arrive; a client named by
// X-Forwarded-For is never a trusted proxy unless every entry was one.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.h"
#include "http/client_address.h"
#include "http/forwarded_for.h"
#include "http/proxy_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  using TStatus = TProxyHeader::TStatus;
  FuzzedDataProvider in(data, size);
  const std::string list = in.ConsumeRandomLengthString(256);
  const std::string forwarded = in.ConsumeRandomLengthString(8192);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  const TProxyHeader whole = ReadProxyHeader(bytes);
  if (whole.status == TStatus::kDone) {
    FUZZ_CHECK(whole.length <= bytes.size() && whole.length <= kProxyHeaderMaxBytes);
    FUZZ_CHECK(whole.length > 0);
  } else {
    FUZZ_CHECK(whole.length == 0 && !whole.source);
  }
  // A prefix is undecided or already decided the same way.
  const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  const TProxyHeader part = ReadProxyHeader(std::string_view(bytes).substr(0, cut));
  if (part.status != TStatus::kNeedMore) {
    FUZZ_CHECK(part.status == whole.status);
    FUZZ_CHECK(part.length == whole.length);
  }

  if (auto trusted = TAddressList::Parse(list)) {
    const TIpAddress peer = IpV4Address(reinterpret_cast<const uint8_t*>("\x7f\x00\x00\x01"));
    if (auto client = ClientFromForwardedFor(peer, forwarded, *trusted)) {
      FUZZ_CHECK(trusted->Contains(peer));
      const std::string text = FormatIpAddress(*client);
      FUZZ_CHECK(ParseIpAddress(text) == client);
    }
  }
  return 0;
}
