/*
 * Checks how images are cut out of a byte stream, each from a start marker FF D8 to the first end
 * marker FF D9. One table of streams and expected images goes through both ways of feeding, Feed
 * with a chunk and Room with Commit, split at many places. The other tests pin exact numbers:
 * image lengths, the bytes held around the 2 MiB bound, and nothing held after garbage. Where an
 * image is taken, NextFrame first gives the length that is then passed to TakeFrame.
 */
#include "camera/frame_cutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace lumotra {
namespace {

using Frames = std::vector<std::string>;

// Feeds the chunks one by one, taking every complete image after each, as the input
// thread does between reads.
Frames Cut(const std::vector<std::string>& chunks) {
  TFrameCutter cutter;
  Frames frames;
  for (const auto& chunk : chunks) {
    EXPECT_TRUE(cutter.Feed(chunk.data(), static_cast<int>(chunk.size())));
    // One chunk can complete several images, so the loop runs until NextFrame returns -1. Each
    // image is copied into a string before the cutter is touched again.
    for (int n; (n = cutter.NextFrame()) > 0;)
      frames.emplace_back(reinterpret_cast<const char*>(cutter.TakeFrame(n)), n);
  }
  return frames;
}

// Builds the string byte by byte so that a 00 stays in it; converting a plain literal would stop
// there.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

const std::string kSoi = B({0xFF, 0xD8}), kEoi = B({0xFF, 0xD9});
const std::string kHeaders =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--myboundary\r\n\r\n";
std::string Part(const std::string& jpeg) {
  return "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
         std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
}

struct Row {
  const char* name;
  std::string stream;
  Frames want;
};

std::vector<Row> Rows() {
  // The FF bytes inside test the marker search: `a` ends in FF FF D9, so the second FF must still
  // count as the beginning of the end marker, and in `b` neither FF FF nor FF D7 may end the
  // image.
  const std::string a = kSoi + "AAA" + B({0xFF, 0x00, 0xFF}) + kEoi;
  const std::string b = kSoi + B({0xFF, 0xFF, 0xD7}) + "B" + kEoi;
  // An Exif-like header holding a thumbnail: its own end marker ends the image.
  const std::string thumb = kSoi + "exif" + kSoi + "thumb" + kEoi;
  // After the cut at the thumbnail's end, the remaining text and its own FF D9 have no start
  // marker and must be skipped before the next image is found.
  const std::string with_thumb = thumb + "rest of the big image" + kEoi;
  return {
      {"status line, headers and two parts", kHeaders + Part(a) + Part(b), {a, b}},
      {"images back to back without multipart", a + b + a, {a, b, a}},
      {"stray FF bytes before a start marker", "xy" + B({0xFF, 0xFF}) + a, {a}},
      {"smallest image", "zz" + kSoi + kEoi + "zz", {kSoi + kEoi}},
      {"first end marker ends a thumbnailed image", kHeaders + Part(with_thumb) + Part(b),
       {thumb, b}},
      {"unfinished image at the end is held back", Part(a) + "--myboundary\r\n\r\n" + kSoi + "xx",
       {a}},
      {"no image at all", kHeaders + "<html>401 Unauthorized</html>" + B({0xFF}), {}},
  };
}

TEST(FrameCutter, TableWholeAndSplitAtEveryOffset) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Cut({row.stream}), row.want);
    // Over all k each marker is split once between its two bytes, as in FF | D8. The single-byte
    // run below splits them all in the same stream.
    for (size_t k = 1; k < row.stream.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(Cut({row.stream.substr(0, k), row.stream.substr(k)}), row.want);
    }
    std::vector<std::string> bytes;
    for (char c : row.stream) bytes.emplace_back(1, c);
    EXPECT_EQ(Cut(bytes), row.want);
  }
}

// The input thread receives into room larger than what arrives and gives the
// rest back: the same images come out wherever the reads split the stream.
TEST(FrameCutter, ReceivingIntoLargerRoomCutsTheSameImagesAtEverySplit) {
  auto cut = [](const std::string& stream, size_t split) {
    TFrameCutter cutter;
    Frames frames;
    for (size_t at = 0; at < stream.size();) {
      const size_t n = std::min(split, stream.size() - at);
      EXPECT_FALSE(cutter.Full());
      // 64 bytes of room are asked for each time and at most `split` are written, so the copy fits
      // as long as split stays at or below 64. Commit tells how many of them count.
      uint8_t* room = cutter.Room(64);
      std::memcpy(room, stream.data() + at, n);
      cutter.Commit(static_cast<int>(n));
      at += n;
      for (int k; (k = cutter.NextFrame()) > 0;)
        frames.emplace_back(reinterpret_cast<const char*>(cutter.TakeFrame(k)), k);
    }
    return frames;
  };
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    for (size_t split = 1; split <= 64; ++split) {
      SCOPED_TRACE(split);
      EXPECT_EQ(cut(row.stream, split), row.want);
    }
  }
}

TEST(FrameCutter, TwoImagesInOneReadNeedNoFurtherRead) {
  TFrameCutter cutter;
  const std::string two = kSoi + "1" + kEoi + kSoi + "2" + kEoi;
  cutter.Feed(two.data(), static_cast<int>(two.size()));
  // Each image has 2 + 1 + 2 = 5 bytes. The second is found with no Feed in between, and the -1 at
  // the end shows that both are gone.
  EXPECT_EQ(cutter.NextFrame(), 5);
  cutter.TakeFrame(5);
  EXPECT_EQ(cutter.NextFrame(), 5);
  cutter.TakeFrame(5);
  EXPECT_EQ(cutter.NextFrame(), -1);
}

// Literal 2 MiB: the bound is what this test checks, so it is not read from the cutter.
TEST(FrameCutter, RefusesChunksOnceTwoMebibytesAreHeldWithoutAnEnd) {
  constexpr int kCap = 2 * 1024 * 1024;
  for (const int held : {kCap - 1, kCap}) {
    SCOPED_TRACE(held);
    TFrameCutter cutter;
    // The start marker takes 2 bytes, so held - 2 filler bytes bring the buffer to exactly `held`.
    const std::string start = kSoi + std::string(held - 2, '\x11');
    ASSERT_TRUE(cutter.Feed(start.data(), static_cast<int>(start.size())));
    EXPECT_EQ(cutter.NextFrame(), -1);
    EXPECT_EQ(cutter.Buffered(), held);
    EXPECT_EQ(cutter.Full(), held == kCap);
    // Fullness is judged before the chunk is added. With 2,097,151 bytes held the 2-byte end
    // marker still goes in and gives an image of 2,097,153 bytes; with 2,097,152 held it is
    // refused and no image can end.
    EXPECT_EQ(cutter.Feed(kEoi.data(), 2), held < kCap);
    EXPECT_EQ(cutter.NextFrame(), held < kCap ? held + 2 : -1);

    cutter.Reset();  // a new connection starts clean
    const std::string image = kSoi + "ok" + kEoi;
    EXPECT_TRUE(cutter.Feed(image.data(), static_cast<int>(image.size())));
    EXPECT_EQ(cutter.NextFrame(), static_cast<int>(image.size()));
  }
}

TEST(FrameCutter, GarbageWithoutImagesIsDroppedAsItArrives) {
  TFrameCutter cutter;
  const std::string chunk(256 * 1024, 'g');
  // 16 chunks of 256 KiB make 4 MiB, twice the bound, so Feed would refuse after the eighth if
  // garbage were kept.
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(cutter.Feed(chunk.data(), static_cast<int>(chunk.size())));
    EXPECT_EQ(cutter.NextFrame(), -1);
    EXPECT_EQ(cutter.Buffered(), 0);
  }
}

}  // namespace
}  // namespace lumotra
