// The camera check's judge of a camera's answer, and the camera states
// document.
#include "http/camera_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "camera/jpeg_test_data.h"
#include "http/camera_states.h"

namespace lumotra {
namespace {

// Both multipart cases embed this picture, and the judge must return exactly these bytes, free of
// boundaries and chunk framing.
const std::string kJpeg = testing::ThumbnailedJpeg("pixels");

// `body` in chunks of at most 7 bytes, as the chunked coding sends it.
std::string Chunked(const std::string& body) {
  // Pieces of 7 bytes cut through the boundary, the part header and the picture, so the judge has
  // to join chunks before it looks for any of them. A 16-byte body becomes chunks of 7, 7 and 2
  // bytes, then the zero chunk that ends the coding.
  std::string out;
  char size[16];
  for (size_t at = 0; at < body.size(); at += 7) {
    const std::string piece = body.substr(at, 7);
    snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

struct Case {
  std::string answer;
  std::string reason;  // "" with an image
  // Stays 0 unless the reason is "http": even the answers with 200 OK expect 0 here.
  int status = 0;
  // Only the first word of the WWW-Authenticate value, so a Digest challenge with realm and nonce
  // gives "Digest".
  std::string scheme;
};

// Puts a verdict on one line as reason/status/scheme/image size. The picture counts by its size
// alone, which is why the test below compares the image bytes separately.
std::string Describe(const std::optional<TCameraCheckResult>& r) {
  if (!r) return "(undecided)";
  return r->reason + "/" + std::to_string(r->http_status) + "/" + r->auth_scheme + "/" +
         std::to_string(r->image.size());
}

TEST(CameraCheckJudge, EachAnswerGetsItsVerdictHoweverItArrives) {
  // The two multipart rows differ in how the boundary is declared: the first header already
  // includes the dashes, the second does not, yet both bodies use the same delimiter line.
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--b\r\n\r\n--b\r\n"
       "Content-Type: image/jpeg\r\n\r\n" +
           kJpeg + "\r\n--b\r\n",
       "", 0, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: multipart/x-mixed-replace; "
       "boundary=b\r\n\r\n" +
           Chunked("--b\r\nContent-Type: image/jpeg\r\n\r\n" + kJpeg + "\r\n--b\r\n"),
       "", 0, ""},
      {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"1\"\r\n\r\n",
       "http", 401, "Digest"},
      {"HTTP/1.1 401 Unauthorized\r\nwww-authenticate: Basic realm=\"x\"\r\nContent-Length: "
       "0\r\n\r\n",
       "http", 401, "Basic"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", "http", 404, ""},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nOK\n", "not_image", 0, ""},
      {"SSH-2.0-OpenSSH_9.2\r\n", "not_image", 0, ""},
      {"", "closed", 0, ""},
  };
  for (const Case& c : cases) {
    // With true the answer is complete, so even an empty one must get a verdict.
    std::optional<TCameraCheckResult> full = JudgeCameraAnswer(c.answer, true, 1 << 20);
    ASSERT_TRUE(full) << c.answer;
    EXPECT_EQ(full->reason, c.reason) << c.answer;
    EXPECT_EQ(full->http_status, c.status) << c.answer;
    EXPECT_EQ(full->auth_scheme, c.scheme) << c.answer;
    EXPECT_EQ(full->image, c.reason.empty() ? kJpeg : "") << c.answer;
    // Bytes still arriving never give another verdict than the whole answer.
    for (size_t k = 1; k < c.answer.size(); ++k) {
      std::optional<TCameraCheckResult> early =
          JudgeCameraAnswer(std::string_view(c.answer).substr(0, k), false, 1 << 20);
      // Undecided is acceptable at any cut; only a verdict given too early and differing from the
      // full one fails.
      if (!early) continue;
      EXPECT_EQ(Describe(early), Describe(full)) << c.answer << " cut at " << k;
    }
  }
}

TEST(CameraCheckJudge, TheCapEndsAnAnswerWithoutAPicture) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  // The 19 bytes of head and 100 of body pass the cap of 100, so the verdict falls although more
  // could arrive.
  EXPECT_EQ(Describe(JudgeCameraAnswer(head + std::string(100, 'x'), false, 100)),
            "too_large/0//0");
  // Here 19 + 50 = 69 bytes stay below the cap, and the judge keeps waiting.
  EXPECT_EQ(Describe(JudgeCameraAnswer(head + std::string(50, 'x'), false, 100)), "(undecided)");
  // The cap also holds inside a header that never ends.
  EXPECT_EQ(
      Describe(JudgeCameraAnswer("HTTP/1.1 200 OK\r\nX: " + std::string(100, 'y'), false, 100)),
      "too_large/0//0");
}

TEST(CameraStatesDocument, EncodesWhatTheCameraSentAndLeavesOutUnknownFigures) {
  TCameraStateRow failing;
  failing.id = 7;
  failing.index = 2;
  failing.channel = 3;
  failing.state = "failing";
  failing.reason = "http";
  failing.http_status = 401;
  // The scheme is text the camera sent, so its markup characters must come out encoded.
  failing.auth_scheme = "<Digest\"";
  failing.since_ms = 1000;
  TCameraStateRow delivering;
  delivering.id = 1;
  delivering.index = 1;
  delivering.channel = 1;
  delivering.state = "delivering";
  delivering.frames = 25;
  // Printed with one decimal, so 0.04 gives "0.0". The failing row sets no age and gets no age
  // attribute at all, while its missing counters are written as 0.
  delivering.frame_age_seconds = 0.04;
  EXPECT_EQ(
      FormatCameraStates({failing, delivering}, 5000),
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><camstates now=\"5000\">"
      "<camera id=\"7\" index=\"2\" channel=\"3\" state=\"failing\" reason=\"http\" "
      "http_status=\"401\" "
      "auth_scheme=\"&lt;Digest&quot;\" since=\"1000\" connects=\"0\" bytes=\"0\" frames=\"0\"/>"
      "<camera id=\"1\" index=\"1\" channel=\"1\" state=\"delivering\" reason=\"\" "
      "http_status=\"\" "
      "auth_scheme=\"\" since=\"\" connects=\"0\" bytes=\"0\" frames=\"25\" "
      "age=\"0.0\"/></camstates>");
}

}  // namespace
}  // namespace lumotra
