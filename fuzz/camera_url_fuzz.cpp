// The camera URL parser and the camera-side requests on hostile command paths:
// parsing never fails, a host is always there, and the credentials' Base64
// decodes back to what was encoded.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "camera/camera_requests.h"
#include "camera/url.h"
#include "fuzz_check.h"
#include "text/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  FuzzedDataProvider in(data, size);
  const std::string url = in.ConsumeRandomLengthString(2048);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  const TURLParts parts = ParseURL(url);
  FUZZ_CHECK(!parts.host.empty());
  const std::string request = BuildCommandRequest(parts.host, 80, parts.full_path, BasicAuthorization(parts.user, parts.password));
  FUZZ_CHECK(request.ends_with("\r\n\r\n"));

  const std::string encoded = EncodeBase64(bytes);
  FUZZ_CHECK(encoded.size() % 4 == 0);
  const auto decoded = DecodeBase64(encoded);
  FUZZ_CHECK(decoded && *decoded == bytes);
  DecodeBase64(bytes);
  return 0;
}
