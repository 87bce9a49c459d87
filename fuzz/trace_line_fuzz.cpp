// The trace line on hostile request lines: a password value never survives,
// however the line is built or cut, and the line stays within its bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.h"
#include "http/trace_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  FuzzedDataProvider in(data, size);
  const std::string method = in.ConsumeRandomLengthString(16);
  const std::string before = in.ConsumeRandomLengthString(2048);
  const std::string after = in.ConsumeRemainingBytesAsString();
  const bool first = before.size() % 2 == 0;
  // A secret put where a browser puts it: right after "?" or "&".
  const std::string secret = "S3CR3T";
  const std::string target = first ? "/a?cam_password=" + secret + "&" + before + after
                                   : "/a?" + before + "&user_password=" + secret + "&" + after;
  const std::string line = method + " " + target + " HTTP/1.1";
  const std::string logged = TraceLine("127.0.0.1", line);
  const bool planted_once = (before + after).find(secret) == std::string::npos;
  if (planted_once && method.find(secret) == std::string::npos && method.find('?') == std::string::npos)
    FUZZ_CHECK(logged.find(secret) == std::string::npos);
  FUZZ_CHECK(logged.size() <= 12 + method.size() + 1 + kTraceTargetKept + 40 + 9);
  return 0;
}
