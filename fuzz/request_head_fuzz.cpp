// The request reader on hostile bytes: Beast's parser set up as the HTTP
// component sets it up (16 KiB of head, 64 KiB of body, fed what has arrived,
// unused bytes kept for the next read, the end of input at a close), then
// the decoding every request goes through. A request that reads in one
// split of its bytes reads the same in every other split (a fault may show
// earlier or later: Beast rejects some malformed heads only once more bytes
// came); a request that reads has header values without CR or LF and a
// target that decodes to its normal form or not at all.
#include <fuzzer/FuzzedDataProvider.h>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "http/request_decoding.h"

namespace {

namespace http = boost::beast::http;

struct Outcome {
  int state = 0;  // 0 incomplete, 1 done, 2 head too large, 3 body too large, 4 malformed
  std::string method, target, body, host, authorization, content_type;
  unsigned version = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome Read(const std::string& bytes, const std::vector<size_t>& cuts) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(16 * 1024);
  parser.body_limit(64 * 1024);
  parser.eager(true);
  Outcome out;
  std::string buf;
  size_t at = 0;
  for (size_t piece = 0; out.state == 0 && at < bytes.size(); ++piece) {
    const size_t n =
        piece < cuts.size() ? std::min(cuts[piece], bytes.size() - at) : bytes.size() - at;
    buf.append(bytes, at, n);
    at += n;
    while (!buf.empty()) {
      boost::system::error_code ec;
      const size_t used = parser.put(boost::asio::buffer(buf), ec);
      buf.erase(0, used);
      if (parser.is_done())
        out.state = 1;
      else if (ec == http::error::header_limit)
        out.state = 2;
      else if (ec == http::error::body_limit)
        out.state = 3;
      else if (ec && ec != http::error::need_more)
        out.state = 4;
      if (out.state != 0 || ec || used == 0) break;
    }
  }
  if (out.state == 0 && !bytes.empty()) {  // the client closed: the end of input
    boost::system::error_code ec;
    parser.put_eof(ec);
    if (!ec && parser.is_done()) out.state = 1;
  }
  if (out.state != 1) return out;
  const auto& msg = parser.get();
  out.method = std::string(msg.method_string());
  out.target = std::string(msg.target());
  out.version = msg.version();
  out.body = msg.body();
  out.host = std::string(msg[http::field::host]);
  out.authorization = std::string(msg[http::field::authorization]);
  out.content_type = std::string(msg[http::field::content_type]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumotra;
  FuzzedDataProvider in(data, size);
  std::vector<size_t> cuts;
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 6); n > 0; --n)
    cuts.push_back(in.ConsumeIntegralInRange<size_t>(1, 64));
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  const Outcome whole = Read(bytes, {});
  const Outcome pieces = Read(bytes, cuts);
  if (whole.state == 1 || pieces.state == 1) FUZZ_CHECK(pieces == whole);
  if (whole.state != 1) return 0;
  for (const std::string* value :
       {&whole.method, &whole.target, &whole.host, &whole.authorization, &whole.content_type})
    FUZZ_CHECK(value->find_first_of("\r\n") == std::string::npos);
  if (auto decoded = DecodeTarget(whole.target))
    FUZZ_CHECK(NormalizeDocument(decoded->document) == decoded->document);
  DecodeFormBody(whole.body);
  DecodeBasicCredentials(whole.authorization);
  return 0;
}
