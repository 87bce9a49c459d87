// The requests a camera gets, built from the camera's stored fields (host,
// path, command path, user, password, and a camera's Digest realm), whatever those hold: the request
// lines stay exactly the fixed ones, so no field can add a header line or
// end the request early (no CR or LF from a field reaches the wire).
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "camera/camera_requests.h"
#include "camera/digest_auth.h"
#include "fuzz_check.h"

namespace {

// The request's lines, each without its CR LF; a CR or LF inside a line, or
// bytes after the empty line, break the property.
std::vector<std::string> Lines(const std::string& request) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = request.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(request.substr(start, end - start));
  FUZZ_CHECK(start == request.size());
  for (const std::string& line : lines) FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
  return lines;
}

void CheckShape(const std::string& request, size_t header_lines) {
  const std::vector<std::string> lines = Lines(request);
  FUZZ_CHECK(lines.size() == header_lines + 2);  // the request line, the headers, the empty line
  FUZZ_CHECK(lines.back().empty());
  FUZZ_CHECK(lines.front().starts_with("GET ") && lines.front().ends_with(" HTTP/1.1"));
  for (size_t i = 1; i + 1 < lines.size(); ++i) FUZZ_CHECK(!lines[i].empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  FuzzedDataProvider in(data, size);
  const int port = in.ConsumeIntegralInRange<int>(1, 65535);
  const std::string host = in.ConsumeRandomLengthString(128);
  const std::string path = in.ConsumeRandomLengthString(512);
  const std::string user = in.ConsumeRandomLengthString(64);
  const std::string realm = in.ConsumeRandomLengthString(64);
  const std::string password = in.ConsumeRemainingBytesAsString();
  TDigestChallenge digest;
  digest.realm = realm;
  digest.nonce = "n";
  digest.qop_auth = true;
  for (const std::string& authorization :
       {BasicAuthorization(user, password),
        DigestAuthorization(digest, "GET", path, user, password, 1, "c")}) {
    CheckShape(BuildVideoRequest(host, port, path, authorization), 6);
    CheckShape(BuildCommandRequest(host, port, path, authorization), 6);
  }
  return 0;
}
