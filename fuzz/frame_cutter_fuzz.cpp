// The frame cutter over a camera's bytes in random splits: the images cut out
// do not depend on where the reads split the stream, each runs from FF D8 to
// the first FF D9 after it, and taking only the newest of the images received
// together hands over the last of them, also when the bytes are received into
// room larger than what came.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera/frame_cutter.h"
#include "fuzz_check.h"

namespace {

using lumotra::TFrameCutter;

// Every complete image the cutter holds now, in order.
void Drain(TFrameCutter& cutter, std::vector<std::string>& out) {
  for (int n; (n = cutter.NextFrame()) > 0;) {
    const uint8_t* p = cutter.TakeFrame(n);
    out.emplace_back(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  }
}

void CheckImage(const std::string& f) {
  FUZZ_CHECK(f.size() >= 4);
  FUZZ_CHECK(static_cast<unsigned char>(f[0]) == 0xFF && static_cast<unsigned char>(f[1]) == 0xD8);
  FUZZ_CHECK(f.compare(f.size() - 2, 2, "\xFF\xD9") == 0);
  for (size_t i = 2; i + 2 < f.size(); ++i)  // the first end marker ends the image
    FUZZ_CHECK(!(static_cast<unsigned char>(f[i]) == 0xFF && static_cast<unsigned char>(f[i + 1]) == 0xD9));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<size_t> splits;
  const size_t split_count = in.ConsumeIntegralInRange<size_t>(0, 16);
  for (size_t i = 0; i < split_count; ++i) splits.push_back(in.ConsumeIntegralInRange<size_t>(1, 64));
  const std::string stream = in.ConsumeRemainingBytesAsString();
  if (stream.size() >= TFrameCutter::kMaxBuffered) return 0;  // a camera that long without an image is dropped

  TFrameCutter whole;
  std::vector<std::string> expected;
  FUZZ_CHECK(whole.Feed(stream.data(), static_cast<int>(stream.size())));
  Drain(whole, expected);

  TFrameCutter pieces, newest;
  std::vector<std::string> got;
  size_t at = 0;
  for (size_t k = 0; at < stream.size(); ++k) {
    const size_t n = std::min(stream.size() - at, splits.empty() ? stream.size() : splits[k % splits.size()]);
    FUZZ_CHECK(pieces.Feed(stream.data() + at, static_cast<int>(n)));
    // The input thread's way: received straight into room larger than what came.
    FUZZ_CHECK(!newest.Full());
    std::memcpy(newest.Room(static_cast<int>(n) + 64), stream.data() + at, n);
    newest.Commit(static_cast<int>(n));
    at += n;
    const size_t before = got.size();
    Drain(pieces, got);
    // The same bytes through the newest-only path: one image, the last one cut now.
    int length = newest.NextFrame();
    FUZZ_CHECK((length > 0) == (got.size() > before));
    if (length > 0) {
      const uint8_t* p = newest.TakeNewestFrame(length);
      FUZZ_CHECK(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(length)) == got.back());
    }
  }
  FUZZ_CHECK(got == expected);
  for (const std::string& f : got) CheckImage(f);
  return 0;
}
