// Form bodies (application/x-www-form-urlencoded) on hostile bytes, and the
// round trip: any list of fields, written as a browser writes a form, reads
// back as the same fields in the same order; any body that reads, written
// again, reads back the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.h"
#include "http/request_decoding.h"

namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '*';
}

// The way a browser writes a form: every byte but the unreserved ones as
// %XX, a space as "+", fields joined by "&".
std::string Encode(const lumotra::ParamList& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    std::string n = lumotra::PercentEscape(name, Unreserved),
                v = lumotra::PercentEscape(value, Unreserved);
    for (std::string* s : {&n, &v})
      for (size_t at = 0; (at = s->find("%20", at)) != std::string::npos;) s->replace(at, 3, "+");
    out += n + "=" + v;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  FuzzedDataProvider in(data, size);
  ParamList fields;
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t i = 0; i < count; ++i) {
    std::string name = in.ConsumeRandomLengthString(64);
    std::string value = in.ConsumeRandomLengthString(256);
    fields.emplace_back(std::move(name), std::move(value));
  }
  const std::string body = in.ConsumeRemainingBytesAsString();

  // An empty list writes an empty body; one empty field writes "=".
  const auto decoded = DecodeFormBody(Encode(fields));
  FUZZ_CHECK(decoded && *decoded == fields);

  if (const auto read = DecodeFormBody(body)) {
    const auto again = DecodeFormBody(Encode(*read));
    FUZZ_CHECK(again && *again == *read);
  }
  return 0;
}
