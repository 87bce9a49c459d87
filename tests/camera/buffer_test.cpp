#include "camera/buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace lumotra {
namespace {

std::string Held(const TBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.Head()), b.Size());
}

TEST(Buffer, FirstAppendAllocatesExactlyTheCount) {
  TBuffer b(0);
  EXPECT_EQ(b.Append("abcde", 5), 5);
  EXPECT_EQ(b.Capacity(), 5);
  EXPECT_EQ(Held(b), "abcde");
}

TEST(Buffer, AppendOfExactlyTheFreeBytesGrowsRatherThanCompacts) {
  TBuffer b(0);
  b.Append("abcdef", 6);
  b.Discard(2);  // 4 held, 2 free (both before the head)
  b.Append("gh", 2);
  EXPECT_EQ(b.Capacity(), 8);
  EXPECT_EQ(Held(b), "cdefgh");
}

TEST(Buffer, AppendThatFitsOnlyAfterCompactingMovesBytesToTheStart) {
  TBuffer b(0);
  b.Append("abcdefgh", 8);
  b.Discard(5);  // 3 held, 5 free, none behind the tail
  const uint8_t* start = b.Head() - 5;
  b.Append("xy", 2);
  EXPECT_EQ(b.Capacity(), 8);
  EXPECT_EQ(b.Head(), start);
  EXPECT_EQ(Held(b), "fghxy");
}

TEST(Buffer, DiscardAndExtractStopAtTheSize) {
  TBuffer b(0);
  b.Append("abc", 3);
  EXPECT_EQ(b.Discard(1), 1);
  const uint8_t* p = b.Extract(10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 2), "bc");
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.Discard(4), 0);
}

TEST(Buffer, ExtractDoesNotRewindTheHeadButClearDoes) {
  TBuffer b(0);
  b.Append("abcdefgh", 8);
  const uint8_t* start = b.Head();
  const uint8_t* taken = b.Extract(8);  // everything
  EXPECT_EQ(taken, start);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken), 8),
            "abcdefgh");  // valid until the next Append
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.Head(), start + 8);  // not rewound
  b.Append("xy", 2);  // extract everything, then append: only the new bytes, in the same storage
  EXPECT_EQ(Held(b), "xy");
  EXPECT_EQ(b.Capacity(), 8);
  EXPECT_EQ(b.Head(), start);
  b.Extract(1);
  b.Clear();  // rewinds
  EXPECT_EQ(b.Capacity(), 8);
  EXPECT_EQ(b.Head(), start);
  EXPECT_EQ(b.Tail(), start);
  b.Append("z", 1);
  EXPECT_EQ(Held(b), "z");
}

// Receiving straight into the buffer: room reserved behind the tail, the part
// the read did not fill given back, the next bytes placed right after.
TEST(Buffer, UnreserveGivesBackTheUnfilledEndOfTheRoom) {
  TBuffer b(0);
  b.Append("ab", 2);
  b.Reserve(6);
  std::memcpy(b.Tail() - 6, "cd", 2);
  EXPECT_EQ(b.Unreserve(4), 4);
  EXPECT_EQ(Held(b), "abcd");
  EXPECT_EQ(b.Capacity(), 8);  // grown by the room, kept for the next read
  b.Append("ef", 2);
  EXPECT_EQ(Held(b), "abcdef");
  EXPECT_EQ(b.Unreserve(10), 0);  // cut to the size
  EXPECT_EQ(b.Head(), b.Tail());
}

TEST(Buffer, FailedGrowthLeavesTheBufferUnchanged) {
  TBuffer b(0);
  b.Append("abc", 3);
  EXPECT_THROW(b.Reserve(INT_MAX - 1), std::bad_alloc);
  EXPECT_EQ(b.Capacity(), 3);
  EXPECT_EQ(Held(b), "abc");
}

// A buffer mostly empty gives its room back and keeps its bytes; one that is
// used well keeps its storage.
TEST(Buffer, ShrinkKeepsTheHeldBytesInABlockOfTheirOwnSize) {
  TBuffer b(0);
  b.Append(std::string(1000, 'x').data(), 1000);
  b.Discard(998);
  b.Shrink();
  EXPECT_EQ(b.Capacity(), 2);
  EXPECT_EQ(Held(b), "xx");
  b.Append("yz", 2);
  EXPECT_EQ(Held(b), "xxyz");
  const int capacity = b.Capacity();
  b.Shrink();  // a quarter or more in use: kept
  EXPECT_EQ(b.Capacity(), capacity);
  b.Discard(4);
  b.Shrink();
  EXPECT_EQ(b.Capacity(), 0);
  EXPECT_EQ(b.Size(), 0);
  b.Append("again", 5);
  EXPECT_EQ(Held(b), "again");
}

TEST(FindBytes, FindsOnlyMarkersWhollyInsideTheRange) {
  const uint8_t marker[2] = {0xFF, 0xD9};
  const uint8_t data[] = {0x00, 0xFF, 0xFF, 0xD9, 0xFF};
  EXPECT_EQ(FindBytes(data, marker, 5), data + 2);
  EXPECT_EQ(FindBytes(data, marker, 3), nullptr);      // D9 lies outside
  EXPECT_EQ(FindBytes(data + 3, marker, 2), nullptr);  // FF is the last byte
  EXPECT_EQ(FindBytes(data, marker, 1), nullptr);
  EXPECT_EQ(FindBytes(nullptr, marker, 5), nullptr);
  EXPECT_EQ(FindBytes(data, nullptr, 5), nullptr);
}

// The definition itself, byte by byte: the first p with p[0] and p[1] equal to the
// marker's two bytes, both within the range.
const uint8_t* PlainFind(const uint8_t* data, const uint8_t* marker, uint32_t length) {
  for (uint32_t i = 0; i + 1 < length; ++i)
    if (data[i] == marker[0] && data[i + 1] == marker[1]) return data + i;
  return nullptr;
}

// Every start (any alignment) and every length of buffers built to hit the edges
// of a search that looks at many positions at once: markers at and across its
// block boundaries and at the range's end, a first byte everywhere, random bytes.
TEST(FindBytes, AgreesWithThePlainSearchOnEveryRangeOfTrickyAndRandomBuffers) {
  using Bytes = std::vector<uint8_t>;
  std::mt19937 random(13);
  auto repeat = [](size_t n, Bytes pattern) {
    Bytes b;
    while (b.size() < n) b.insert(b.end(), pattern.begin(), pattern.end());
    b.resize(n);
    return b;
  };
  auto with = [](Bytes b, size_t at, Bytes bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  auto drawn = [&](size_t n, Bytes alphabet) {
    Bytes b(n);
    for (uint8_t& x : b) x = alphabet[random() % alphabet.size()];
    return b;
  };
  const Bytes zeros(80, 0x00);
  std::vector<Bytes> buffers = {
      Bytes(80, 0xFF),          with(Bytes(80, 0xFF), 79, {0xD9}),
      with(zeros, 79, {0xFF}),  with(zeros, 78, {0xFF, 0xD9}),
      repeat(80, {0xFF, 0x00}), repeat(80, {0xFF, 0xD8, 0xFF}),
  };
  for (size_t at : {14, 15, 16, 17, 31, 32, 47, 63})
    buffers.push_back(with(zeros, at, {0xFF, 0xD9}));
  for (size_t at : {15, 31, 48})
    buffers.push_back(with(repeat(80, {0xFF, 0x00}), at, {0xFF, 0xD8, 0xFF, 0xD9}));
  for (int i = 0; i < 20; ++i) buffers.push_back(drawn(120, {0xFF, 0xD8, 0xD9, 0x00, 'x'}));
  for (int i = 0; i < 4; ++i) {
    Bytes any(300);
    for (uint8_t& x : any) x = static_cast<uint8_t>(random());
    buffers.push_back(any);
  }
  const uint8_t markers[][2] = {{0xFF, 0xD9}, {0xFF, 0xD8}, {0xFF, 0xFF}};
  for (size_t k = 0; k < buffers.size(); ++k) {
    const Bytes& b = buffers[k];
    for (const auto& marker : markers) {
      for (size_t start = 0; start <= 16 && start <= b.size(); ++start) {
        for (size_t length = 0; start + length <= b.size(); ++length) {
          const uint8_t* data = b.data() + start;
          ASSERT_EQ(FindBytes(data, marker, static_cast<uint32_t>(length)),
                    PlainFind(data, marker, static_cast<uint32_t>(length)))
              << "buffer " << k << ", marker " << int(marker[0]) << " " << int(marker[1])
              << ", start " << start << ", length " << length;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lumotra
