/*
 * Builds stream responses in memory and checks the state, part count, body bytes and kept first
 * bytes for every split into two reads. Part composes one part, and FeedAll runs a fresh counter
 * over the bytes, with or without skipping bodies. The last test calls Feed and SkipBody directly
 * for their return values.
 */
#include "multipart_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumotra::bench {
namespace {

using State = TMultipartCounter::State;

const std::string kStreamHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=myboundary\r\n"
    "Server: Stream Server\r\nConnection: close\r\n\r\n";

// The CR LF before a delimiter belongs to no body, so Content-Length leaves it out; the first part
// directly follows the header's blank line.
std::string Part(const std::string& body, bool first) {
  return std::string(first ? "" : "\r\n") + "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Feeds the bytes in two pieces, or lets the caller skip body bytes unread
// the way the load tool does.
// Parts' first bytes go to `heads` when `keep` is set; skipping leaves them to Feed.
TMultipartCounter FeedAll(const std::string& bytes, size_t split, bool skip_bodies, size_t keep = 0,
                          std::vector<std::string>* heads = nullptr) {
  TMultipartCounter c;
  c.KeepBodyHead(keep);
  if (heads) c.OnPart = [heads](std::string_view head) { heads->emplace_back(head); };
  size_t i = 0;
  while (i < bytes.size()) {
    // With 9 bytes kept and 4 of a long body fed, 5 are still wanted, so the next bytes go through
    // Feed, not SkipBody.
    if (skip_bodies && c.BodyRemaining() > 0 && c.BodyHeadWanted() == 0) {
      size_t n = std::min(c.BodyRemaining(), bytes.size() - i);
      c.SkipBody(n);
      i += n;
      continue;
    }
    size_t end = i < split ? split : bytes.size();
    // Fed up to the split point, then the rest, one read each.
    c.Feed(bytes.data() + i, end - i);
    i = end;
  }
  return c;
}

TEST(TMultipartCounter, CountsPartsAndBodyBytesWhereverTheDataIsSplit) {
  // body2 contains a delimiter and a blank line, which must pass as plain body bytes.
  const std::string body1(300, 'a'), body2 = "\xFF\xD8--myboundary\r\n\r\n\xFF\xD9", body3(10, 'c');
  // The second row's 40 bytes are CR LF, the delimiter line (14) and the Content-Type text (24),
  // so its second part stops before a length is known and is not counted.
  struct Row {
    std::string bytes;
    State state;
    uint64_t parts, frame_bytes;
  } rows[] = {
      {kStreamHeader + Part(body1, true) + Part(body2, false) + Part(body3, false), State::kStreaming, 3,
       body1.size() + body2.size() + body3.size()},
      {kStreamHeader + Part(body1, true) + Part(body2, false).substr(0, 40), State::kStreaming, 1, body1.size()},
      {kStreamHeader + Part("", true) + Part(body3, false), State::kStreaming, 2, body3.size()},
      {"HTTP/1.1 200 OK\r\nServer: Stream Server\r\nConnection: close\r\n\r\n", State::kNotAStream, 0, 0},
      {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Stream Server\"\r\n\r\n", State::kHttpError, 0,
       0},
      {kStreamHeader + Part(body1, true) + "garbage\r\n", State::kFramingError, 1, body1.size()},
      {kStreamHeader + "--myboundary\r\nContent-Type: image/jpeg\r\n\r\nxx", State::kFramingError, 0, 0},
      {"SSH-2.0-OpenSSH\r\n", State::kFramingError, 0, 0},
  };
  for (const auto& row : rows) {
    for (bool skip : {false, true}) {
      // Both ends are included: a split of 0 or of the full size gives a single read.
      for (size_t split = 0; split <= row.bytes.size(); ++split) {
        TMultipartCounter c = FeedAll(row.bytes, split, skip);
        ASSERT_EQ(c.state(), row.state) << row.bytes << " split " << split;
        ASSERT_EQ(c.parts(), row.parts) << row.bytes << " split " << split;
        ASSERT_EQ(c.frame_bytes(), row.frame_bytes) << row.bytes << " split " << split;
      }
    }
  }
}

TEST(TMultipartCounter, HandsOverTheFirstBytesOfEveryPartWhereverTheDataIsSplit) {
  // body1 starts with 2 bytes and the 7 of "stamp=1", the 9 kept below; body2 has only 4, so its
  // head is the whole body.
  const std::string body1 = "\xFF\xD8stamp=1" + std::string(300, 'a'), body2 = "\xFF\xD8st", body3 = "\xFF\xD8stamp=3xx";
  const std::string bytes = kStreamHeader + Part(body1, true) + Part("", false) + Part(body2, false) +
                            Part(body3, false);
  const std::vector<std::string> expected = {"\xFF\xD8stamp=1", "", "\xFF\xD8st", "\xFF\xD8stamp=3"};
  for (bool skip : {false, true}) {
    for (size_t split = 0; split <= bytes.size(); ++split) {
      std::vector<std::string> heads;
      TMultipartCounter c = FeedAll(bytes, split, skip, 9, &heads);
      ASSERT_EQ(heads, expected) << "split " << split << (skip ? " skipping" : "");
      ASSERT_EQ(c.frame_bytes(), body1.size() + body2.size() + body3.size());
    }
  }
}

TEST(TMultipartCounter, FeedReportsThePartsEachReadCompleted) {
  TMultipartCounter c;
  const std::string bytes = kStreamHeader + Part("abc", true) + Part("de", false);
  // Without the last byte "de" is one short, so only "abc" is complete.
  EXPECT_EQ(c.Feed(bytes.data(), bytes.size() - 1), 1u);
  EXPECT_EQ(c.BodyRemaining(), 1u);
  // 5 is cut to the 1 byte left, which ends the part.
  EXPECT_EQ(c.SkipBody(5), 1u);
  EXPECT_EQ(c.BodyRemaining(), 0u);
  EXPECT_EQ(c.status(), 200);
}

}  // namespace
}  // namespace lumotra::bench
