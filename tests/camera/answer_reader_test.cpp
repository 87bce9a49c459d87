/*
 * Feeds camera answers to TCameraAnswerReader as raw bytes and checks which images, heads and
 * faults come out. Read gives each piece to a fresh reader and lets Drain empty it into an
 * Outcome, which is compared whole with the one a table row expects. The same rows are run uncut,
 * cut in two at every offset and byte by byte, since the result must not depend on how the bytes
 * arrive. The remaining tests cover what a table cannot: the size limits and how long a returned
 * image stays readable.
 */
#include "camera/answer_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/jpeg_test_data.h"

namespace lumotra {
namespace {

using testing::StructuredJpeg;
using testing::ThumbnailedJpeg;

// What a reader gave for one answer: every image, the heads' statuses, and how
// the last call ended.
struct Outcome {
  // Copies of the images, since the reader's own bytes are not promised to outlast the next feed.
  std::vector<std::string> frames;
  std::vector<int> statuses;
  TAnswerEvent last = TAnswerEvent::kNeedMore;
  TAnswerFault fault = TAnswerFault::kNone;
  // These and the location come from the latest head only, while statuses gathers one entry for
  // each head reported.
  std::vector<std::string> challenges;
  std::string location;
  // Compares every field, so a row that says nothing of challenges or a location also demands that
  // there are none.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints it when a comparison fails. Images
// are shown by size, because their raw bytes would be unreadable.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.frames.size() << " frames";
  for (const auto& f : o.frames) *os << " [" << f.size() << "]";
  *os << ", statuses";
  for (int s : o.statuses) *os << " " << s;
  *os << ", last " << static_cast<int>(o.last) << ", fault " << static_cast<int>(o.fault);
}

// Calls Next until it reports neither an image nor a head. One feed may complete several of them,
// and stopping at the first would leave the rest unread.
void Drain(TCameraAnswerReader& reader, Outcome& out) {
  for (;;) {
    const TAnswerEvent e = reader.Next();
    out.last = e;
    if (e == TAnswerEvent::kFrame) {
      out.frames.emplace_back(reinterpret_cast<const char*>(reader.FrameData()),
                              reader.FrameSize());
      continue;
    }
    if (e == TAnswerEvent::kHead) {
      out.statuses.push_back(reader.Head().status);
      out.challenges = reader.Head().challenges;
      out.location = reader.Head().location;
      continue;
    }
    // Read at every stop, also when the reader merely needs more bytes, so a fault set without a
    // kBad event would show up as a mismatch.
    out.fault = reader.Fault();
    return;
  }
}

// Feeds the answer in the given pieces, draining the reader after each.
Outcome Read(const std::vector<std::string>& pieces) {
  TCameraAnswerReader reader;
  Outcome out;
  for (const std::string& piece : pieces) {
    reader.Feed(piece.data(), static_cast<int>(piece.size()));
    Drain(reader, out);
    // Nothing is fed after an end or a bad answer. Whatever pieces follow are dropped, so a cut
    // behind that point gives the same outcome as the uncut answer.
    if (out.last == TAnswerEvent::kBad || out.last == TAnswerEvent::kEnd) break;
  }
  return out;
}

// Encodes the body in chunks of at most the given size, which must be above zero, with each length
// in hex: "abcde" by 2 becomes chunks of 2, 2 and 1 bytes. The closing chunk of size 0 is left
// out, so the answer stays open unless a row adds it.
std::string Chunked(const std::string& body, size_t chunk, const std::string& extension = "") {
  std::string out;
  for (size_t at = 0; at < body.size(); at += chunk) {
    const std::string part = body.substr(at, chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx", part.size());
    out += size + extension + "\r\n" + part + "\r\n";
  }
  return out;
}

const std::string kMultipartHead =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--myboundary\r\n\r\n";
// The boundary named here is not the one the parts below use, so the rows built on this head pass
// only if images are found without relying on the declared boundary.
const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n"
    "Transfer-Encoding: chunked\r\n\r\n";

std::string PartWithLength(const std::string& image) {
  return "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
         std::to_string(image.size()) + "\r\n\r\n" + image + "\r\n";
}
std::string PartWithoutLength(const std::string& image) {
  return "--myboundary\r\nContent-Type: image/jpeg\r\n\r\n" + image + "\r\n";
}

struct Row {
  const char* name;
  std::string answer;
  Outcome want;
};

// The defaults describe the common case: one head with status 200 and a stream that is still open,
// where the reader waits for more.
Outcome Frames(std::vector<std::string> frames, std::vector<int> statuses = {200},
               TAnswerEvent last = TAnswerEvent::kNeedMore) {
  Outcome o;
  o.frames = std::move(frames);
  o.statuses = std::move(statuses);
  o.last = last;
  return o;
}
// Images completed before the fault are still expected, so a row lists them here too.
Outcome Bad(TAnswerFault fault, std::vector<std::string> frames = {},
            std::vector<int> statuses = {200}) {
  Outcome o = Frames(std::move(frames), std::move(statuses), TAnswerEvent::kBad);
  o.fault = fault;
  return o;
}

std::vector<Row> Rows() {
  const std::string a = StructuredJpeg("AAA"), b = StructuredJpeg("BB"),
                    thumb = ThumbnailedJpeg("big");
  // Cameras that state each part's length may send bytes that only look like
  // an image; a stated length is taken as it is.
  const std::string loose = "\xFF\xD8loose\xFF\xD9";
  const std::string multipart = PartWithLength(a) + PartWithoutLength(b) + PartWithoutLength(thumb);
  // An expected kEnd marks answers that finish by themselves: a closing zero chunk, a snapshot of
  // stated length, or a status that brings no images. An open multipart stream ends in kNeedMore.
  // The interim 100 row expects only status 200, so that first head must not be reported.
  std::vector<Row> rows = {
      {"parts with and without lengths, a thumbnail inside one", kMultipartHead + multipart,
       Frames({a, b, thumb})},
      {"a stated length is taken as it is",
       kMultipartHead + PartWithLength(loose) + PartWithLength(a), Frames({loose, a})},
      {"chunked in small chunks, with extensions, ending with trailers",
       kChunkedHead + Chunked(multipart, 7, ";name=value") + "0\r\nX-Trailer: 1\r\n\r\n",
       Frames({a, b, thumb}, {200}, TAnswerEvent::kEnd)},
      {"chunked, one chunk per part",
       kChunkedHead + Chunked(PartWithLength(a), 1000) + Chunked(PartWithLength(b), 1000),
       Frames({a, b})},
      {"raw multipart without an HTTP head", PartWithoutLength(a) + PartWithLength(b),
       Frames({a, b}, {})},
      {"bare images back to back", a + b + a, Frames({a, b, a}, {})},
      {"an interim 100 answer before the real one",
       "HTTP/1.1 100 Continue\r\n\r\n" + kMultipartHead + PartWithLength(a), Frames({a})},
      {"bare LFs in the head and the parts",
       "HTTP/1.0 200 OK\nContent-Type: multipart/x-mixed-replace\n\n--x\nContent-Length: " +
           std::to_string(a.size()) + "\n\n" + a + "\n--x\n\n" + b,
       Frames({a, b})},
      {"a snapshot answer: one image of the stated length, then the end",
       "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
           std::to_string(a.size()) + "\r\n\r\n" + a + "trailing junk",
       Frames({a}, {200}, TAnswerEvent::kEnd)},
      {"a stated length that is wrong: the structure decides",
       kMultipartHead + "--myboundary\r\nContent-Length: 12\r\n\r\n" + a + "\r\n" +
           PartWithLength(b),
       Frames({a, b})},
      {"a part that is no image, then one that is",
       kMultipartHead + "--myboundary\r\nContent-Length: 5\r\n\r\nhello\r\n" + PartWithLength(a),
       Frames({a})},
      {"an image cut off runs into the next one",
       kMultipartHead + PartWithoutLength(a.substr(0, a.size() - 9)) + PartWithoutLength(b),
       Frames({b})},
      {"marker-like bytes that are no image are never yielded",
       kMultipartHead + PartWithoutLength("\xFF\xD8 random \xFF\xD9") +
           PartWithoutLength(std::string("\xFF\xD8\xFF\xD9")) + PartWithoutLength(a),
       Frames({a})},
      {"a stated length too short for an image, then fill bytes that start none",
       kMultipartHead + "--myboundary\r\nContent-Length: 0\r\n\r\n" +
           std::string("\xFF\xFF\xFF\x2F", 4) + a,
       Frames({a})},
      {"401 with its challenges, then nothing more",
       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\", "
       "qop=\"auth\"\r\n"
       "www-authenticate: Basic realm=\"cam\"\r\nContent-Length: 3\r\n\r\nno\n" +
           a,
       [] {
         Outcome o = Frames({}, {401}, TAnswerEvent::kEnd);
         // Both challenges are kept in the order received, though the second header's name is
         // written in lower case.
         o.challenges = {"Digest realm=\"cam\", nonce=\"n1\", qop=\"auth\"", "Basic realm=\"cam\""};
         return o;
       }()},
      {"a redirect's location", "HTTP/1.1 302 Found\r\nLocation: http://[::1]:8081/video\r\n\r\n",
       [] {
         Outcome o = Frames({}, {302}, TAnswerEvent::kEnd);
         o.location = "http://[::1]:8081/video";
         return o;
       }()},
      {"a status line that is not HTTP's", "HTTP/1.1 OK\r\n\r\n" + a,
       Bad(TAnswerFault::kBadHead, {}, {})},
      {"a chunk size that is not hex", kChunkedHead + Chunked(PartWithLength(a), 4096) + "zz\r\n",
       Bad(TAnswerFault::kBadChunk, {a})},
      {"a chunk of 10^12 bytes", kChunkedHead + "E8D4A51000\r\n" + a, Bad(TAnswerFault::kBadChunk)},
      {"chunk data not followed by CRLF", kChunkedHead + "3\r\nabcX\r\n",
       Bad(TAnswerFault::kBadChunk)},
      {"a part stated larger than the cap",
       kMultipartHead + "--myboundary\r\nContent-Length: 2097153\r\n\r\n" + a,
       Bad(TAnswerFault::kTooLarge)},
  };
  return rows;
}

TEST(AnswerReader, TableFedWholeAndSplitAtEveryOffset) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Read({row.answer}), row.want);
    // Both pieces are non-empty at each offset, so every cut falls inside a head, a chunk size, a
    // boundary or an image at some point. An answer of 1000 bytes is read 999 times, each time by
    // a new reader.
    for (size_t at = 1; at < row.answer.size(); ++at) {
      const Outcome got = Read({row.answer.substr(0, at), row.answer.substr(at)});
      ASSERT_EQ(got, row.want) << "split at " << at;
    }
  }
}

TEST(AnswerReader, ByteByByte) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> bytes;
    for (char c : row.answer) bytes.emplace_back(1, c);
    EXPECT_EQ(Read(bytes), row.want);
  }
}

TEST(AnswerReader, AHeadThatNeverEndsIsABadAnswer) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  while (head.size() < TCameraAnswerReader::kMaxHead) head += "X-Filler: 0123456789\r\n";
  // Every line of this head is complete and only the blank line is missing. The next case has a
  // single line that never ends, so counting finished lines would not be enough. Neither head may
  // be reported, hence the empty statuses.
  EXPECT_EQ(Read({head}), Bad(TAnswerFault::kBadHead, {}, {}));
  EXPECT_EQ(Read({"HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'y')}),
            Bad(TAnswerFault::kBadHead, {}, {}));
}

// The cap counts the bytes received since the last image: reaching it without
// an image end is a bad answer, one byte less is not.
TEST(AnswerReader, TheCapIsReachedAtExactlyTwoMebibytesSinceTheLastImage) {
  const std::string a = StructuredJpeg("A");
  // The second image is opened and its scan begun but never finished, so everything that follows
  // counts as image data.
  const std::string start = kMultipartHead + PartWithLength(a) + "--myboundary\r\n\r\n" +
                            std::string("\xFF\xD8") + testing::Segment(0xDA, "scan");
  for (int extra : {-1, 0}) {
    TCameraAnswerReader reader;
    Outcome out;
    reader.Feed(start.data(), static_cast<int>(start.size()));
    Drain(reader, out);
    // Bytes already received since the end of the first image. The 2 is the CRLF that closes its
    // part, which comes after the image but was subtracted along with the part.
    const int since =
        static_cast<int>(start.size() - kMultipartHead.size() - PartWithLength(a).size()) + 2;
    // Brings the count to one byte under the cap for -1 and exactly to it for 0. The filler holds
    // no 0xFF, so no marker can end the image early.
    const std::string filler(TCameraAnswerReader::kMaxBuffered - since + extra, '\x01');
    for (size_t at = 0; at < filler.size(); at += 65536) {
      reader.Feed(filler.data() + at,
                  static_cast<int>(std::min<size_t>(65536, filler.size() - at)));
      Drain(reader, out);
    }
    EXPECT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.last, extra < 0 ? TAnswerEvent::kNeedMore : TAnswerEvent::kBad) << extra;
    if (extra == 0) {
      EXPECT_EQ(out.fault, TAnswerFault::kTooLarge);
    }
    // The cap is checked after a feed has been taken in, so the buffer may exceed it by up to one
    // piece of 65536 bytes.
    EXPECT_LE(reader.Buffered(), TCameraAnswerReader::kMaxBuffered + 65536);
  }
  // Bytes without any image start are not an image stream.
  EXPECT_EQ(Read({kMultipartHead, std::string(TCameraAnswerReader::kMaxBuffered, 'z')}),
            Bad(TAnswerFault::kNotAnImage));
}

// Images received together: each stays readable while the reader looks past
// it, so a caller can hand over only the newest.
TEST(AnswerReader, EarlierImagesStayReadableUntilTheNextFeed) {
  const std::string a = StructuredJpeg("first"), b = StructuredJpeg("second");
  // Chunks of 50 bytes put chunk sizes in among the image bytes, so the reader must join them
  // before it can return an image in one run. The cut-off "--my" leaves it waiting for more at the
  // end.
  const std::string answer =
      kChunkedHead + Chunked(PartWithoutLength(a) + PartWithoutLength(b) + "--my", 50);
  TCameraAnswerReader reader;
  reader.Feed(answer.data(), static_cast<int>(answer.size()));
  ASSERT_EQ(reader.Next(), TAnswerEvent::kHead);
  ASSERT_EQ(reader.Next(), TAnswerEvent::kFrame);
  const uint8_t* first = reader.FrameData();
  const int first_size = reader.FrameSize();
  ASSERT_EQ(reader.Next(), TAnswerEvent::kFrame);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.FrameData()), reader.FrameSize()), b);
  EXPECT_EQ(reader.Next(), TAnswerEvent::kNeedMore);
  // Compared only now, after two more calls to Next and no Feed: if those calls moved or overwrote
  // the buffered bytes, the pointer taken earlier would no longer show the first image.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), first_size), a);
}

}  // namespace
}  // namespace lumotra
