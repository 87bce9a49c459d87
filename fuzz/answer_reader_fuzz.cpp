// The camera-answer reader over random bytes in random splits: every image it
// yields starts with FF D8 and ends with FF D9, and what it yields (images,
// heads, how it ends) does not depend on where the reads split the answer,
// also when the bytes are received into room larger than what came.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera/answer_reader.h"
#include "fuzz_check.h"

namespace {

using lumotra::TAnswerEvent;
using lumotra::TCameraAnswerReader;

struct Seen {
  std::vector<std::string> events;  // images as their bytes, heads as their status
  TAnswerEvent last = TAnswerEvent::kNeedMore;
};

void Drain(TCameraAnswerReader& reader, Seen& seen) {
  for (;;) {
    const TAnswerEvent e = reader.Next();
    seen.last = e;
    if (e == TAnswerEvent::kFrame) {
      std::string f(reinterpret_cast<const char*>(reader.FrameData()), reader.FrameSize());
      FUZZ_CHECK(f.size() >= 4);
      FUZZ_CHECK(static_cast<unsigned char>(f[0]) == 0xFF &&
                 static_cast<unsigned char>(f[1]) == 0xD8);
      FUZZ_CHECK(f.compare(f.size() - 2, 2, "\xFF\xD9") == 0);
      seen.events.push_back(std::move(f));
    } else if (e == TAnswerEvent::kHead) {
      seen.events.push_back("head " + std::to_string(reader.Head().status));
    } else {
      return;
    }
  }
}

bool Over(const Seen& s) { return s.last == TAnswerEvent::kEnd || s.last == TAnswerEvent::kBad; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<size_t> splits;
  const size_t split_count = in.ConsumeIntegralInRange<size_t>(0, 16);
  for (size_t i = 0; i < split_count; ++i)
    splits.push_back(in.ConsumeIntegralInRange<size_t>(1, 64));
  const bool spare_room = in.ConsumeBool();
  const std::string answer = in.ConsumeRemainingBytesAsString();
  // A camera that sends this much without an image is dropped, earlier in pieces than in one.
  if (answer.size() >= TCameraAnswerReader::kMaxBuffered) return 0;

  TCameraAnswerReader whole;
  Seen expected;
  whole.Feed(answer.data(), static_cast<int>(answer.size()));
  Drain(whole, expected);

  TCameraAnswerReader pieces;
  Seen got;
  size_t at = 0, k = 0;
  while (at < answer.size() && !Over(got)) {
    const size_t n =
        std::min(splits.empty() ? answer.size() : splits[k++ % splits.size()], answer.size() - at);
    if (spare_room) {  // received into more room than the bytes fill, as a socket read is
      std::memcpy(pieces.Room(static_cast<int>(n) + 100), answer.data() + at, n);
      pieces.Commit(static_cast<int>(n));
    } else {
      pieces.Feed(answer.data() + at, static_cast<int>(n));
    }
    at += n;
    Drain(pieces, got);
  }
  FUZZ_CHECK(got.events == expected.events);
  FUZZ_CHECK(got.last == expected.last);
  return 0;
}
