// Request decoding on hostile bytes: target, form body and Basic credentials.
// A decoded document is in its one normal form (one leading "/", no empty or
// "." segment), and a redirect built from it starts with exactly one "/".
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.h"
#include "http/request_checks.h"
#include "http/request_decoding.h"
#include "text/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  FuzzedDataProvider in(data, size);
  const std::string target = in.ConsumeRandomLengthString(4096);
  const std::string body = in.ConsumeRandomLengthString(4096);
  const std::string authorization = in.ConsumeRemainingBytesAsString();

  if (auto decoded = DecodeTarget(target)) {
    const std::string& doc = decoded->document;
    FUZZ_CHECK(!doc.empty() && doc[0] == '/');
    FUZZ_CHECK(doc.find("//") == std::string::npos);
    FUZZ_CHECK(doc.find("/./") == std::string::npos && !doc.ends_with("/."));
    FUZZ_CHECK(NormalizeDocument(doc) == doc);
    if (!doc.ends_with('/')) {  // a folder asked for without its final "/" is redirected
      const std::string location = EncodePathForLocation(doc) + "/";
      FUZZ_CHECK(location[0] == '/' && location[1] != '/');
      FUZZ_CHECK(location.find_first_of("\r\n") == std::string::npos);
    }
    IsSafeDocument(doc);
  }
  DecodeFormBody(body);

  const auto [user, password] = DecodeBasicCredentials(authorization);
  FUZZ_CHECK(user.find(':') == std::string::npos);
  // Credentials written as a browser writes them come back unchanged.
  if (user.find(':') == std::string::npos) {
    const auto again = DecodeBasicCredentials("Basic " + EncodeBase64(user + ":" + password));
    FUZZ_CHECK(again.first == user && again.second == password);
  }
  return 0;
}
