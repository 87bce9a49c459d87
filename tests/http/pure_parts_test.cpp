// Table tests of the pure pieces of the HTTP side: trace line, URL table,
// multipart framing, stream rate, content types and line ends.
#include <gtest/gtest.h>

#include "http/file_types.h"
#include "http/multipart.h"
#include "http/stream_rate.h"
#include "http/trace_line.h"
#include "http/handler_groups.h"
#include "http/url_table.h"

namespace lumotra {
namespace {

TEST(TraceLine, PasswordValuesLeftOut) {
  struct Row {
    std::string line, logged;
  } rows[] = {
      {"GET /index.html HTTP/1.1", "[1.2.3.4] GET /index.html HTTP/1.1"},
      {"GET /admin/adduser.cgi?user_name=bob&user_password=s3&user_password_confirm=s3&user_level=5 HTTP/1.1",
       "[1.2.3.4] GET /admin/adduser.cgi?user_name=bob&user_password=&user_password_confirm=&user_level=5 HTTP/1.1"},
      {"GET /admin/addcam.cgi?CAM_PASSWORD=x&cam_host=h HTTP/1.0",
       "[1.2.3.4] GET /admin/addcam.cgi?CAM_PASSWORD=&cam_host=h HTTP/1.0"},
      {"GET /a?user%5Fpassword=x HTTP/1.1", "[1.2.3.4] GET /a?user%5Fpassword= HTTP/1.1"},
      {"GET /a?user_password HTTP/1.1", "[1.2.3.4] GET /a?user_password HTTP/1.1"},
      {"GET /a?x=1&&cam_password=p%20q&y= HTTP/1.1", "[1.2.3.4] GET /a?x=1&&cam_password=&y= HTTP/1.1"},
      {"GET /a?user_password=x", "[1.2.3.4] GET /a?user_password="},
      {"GET http://root:Secret@cam:8080/jpeg?channel=1 HTTP/1.1",
       "[1.2.3.4] GET http://cam:8080/jpeg?channel=1 HTTP/1.1"},
      {"GET HTTP://a:b@c@cam?user_password=p HTTP/1.1",
       "[1.2.3.4] GET HTTP://cam?user_password= HTTP/1.1"},
      {"GET http://cam/x@y HTTP/1.1", "[1.2.3.4] GET http://cam/x@y HTTP/1.1"},
      {"GET /go?to=http://a:b@c HTTP/1.1", "[1.2.3.4] GET /go?to=http://a:b@c HTTP/1.1"},
  };
  for (const auto& r : rows) EXPECT_EQ(TraceLine("1.2.3.4", r.line), r.logged);
}

// A long target keeps its first 1 KB and says how much it lost; secrets are
// left out before the cut, wherever they stand.
TEST(TraceLine, LongTargetIsCutToOneKilobyteSayingHowMuchWasLeftOut) {
  const std::string head = "/a?cam_password=early&pad=" + std::string(2000, 'x');
  const std::string line = "GET " + head + "&user_password=late HTTP/1.1";
  const std::string logged = TraceLine("1.2.3.4", line);
  const size_t target_size = head.size() - std::string("early").size() + std::string("&user_password=").size();
  EXPECT_EQ(logged, "[1.2.3.4] GET " + head.substr(0, 16) + head.substr(21, 1024 - 16) + "...[" +
                        std::to_string(target_size - 1024) + " bytes left out] HTTP/1.1");
  EXPECT_EQ(logged.find("early"), std::string::npos);
  EXPECT_EQ(logged.find("late"), std::string::npos);
  const std::string plain = "GET /" + std::string(1023, 'y') + " HTTP/1.1";  // exactly 1 KB: kept whole
  EXPECT_EQ(TraceLine("1.2.3.4", plain), "[1.2.3.4] " + plain);
  const std::string bare = "GET /" + std::string(1500, 'z');  // no protocol version
  EXPECT_EQ(TraceLine("1.2.3.4", bare), "[1.2.3.4] GET /" + std::string(1023, 'z') + "...[477 bytes left out]");
}

TEST(UrlTable, FirstPrefixInTableOrderWins) {
  struct Row {
    std::string doc, jpeg, mjpeg;
    THandler route;
  } rows[] = {
      {"/admin/restart.cgi", "/jpeg", "/mjpeg", &TControlHandlers::HandleRestart},
      {"/jpeg", "/jpeg", "/mjpeg", &TVideoHandlers::HandleJPEG},
      {"/mjpeg/x", "/jpeg", "/mjpeg", &TVideoHandlers::HandleMJPEG},
      {"/image.jpg.mjpg", "/image.jpg", "/image.jpg.mjpg", &TVideoHandlers::HandleJPEG},  // JPEG row first
      {"/mjpeg", "/jpeg", "/MJPEG", &TStaticFiles::ServeFile},  // a stored capital never matches
      {"/mjpeg", "/jpeg", "", &TStaticFiles::ServeFile},        // an empty prefix matches nothing
      {"/ptz.cgi", "", "", &TControlHandlers::HandlePTZ},
      {"/log.cgi", "", "", &TControlHandlers::HandleLog},
      {"/admin/cams.xml", "", "", &TCameraAdmin::HandleCamsXml},
      {"/admin/cams.xml.bak", "", "", &TCameraAdmin::HandleCamsXml},
      {"/admin/cammodels.xml", "", "", &TCameraAdmin::HandleCamModelsXml},
      {"/admin/cammodelinfo.xml", "", "", &TCameraAdmin::HandleCamModelInfoXml},
      {"/admin/editcam.html", "", "", &TCameraAdmin::HandleEditCamPage},
      {"/admin/setchannelstate.cgi", "", "", &TChannelAdmin::HandleSetChannelState},
      {"/admin/index.html", "", "", &TStaticFiles::ServeFile},
      {"/admin", "", "", &TStaticFiles::ServeFile},
  };
  for (const auto& r : rows) EXPECT_EQ(RouteFor(r.doc, r.jpeg, r.mjpeg), r.route) << r.doc;
  EXPECT_TRUE(IsAdminDocument("/admin/"));
  EXPECT_FALSE(IsAdminDocument("/admin"));
}

TEST(Multipart, PartHeaders) {
  EXPECT_EQ(PartHeader(12345, true),
            "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: 12345\r\n\r\n");
  EXPECT_EQ(PartHeader(0, false), "\r\n--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: 0\r\n\r\n");
}

TEST(StreamRate, ParseAndClamp) {
  struct Row {
    std::string param;
    int max_fps;
    double fps;
  } rows[] = {
      {"7", 30, 7},      {"", 30, 30},     {"abc", 30, 30},  {"0.5", 30, 1},   {"250", 30, 30},
      {"250", 100, 100}, {"12.5", 30, 12.5}, {"12,5", 30, 30}, {"+5", 30, 5},  {"-3", 30, 1},
      {"nan", 30, 30},   {"inf", 30, 30},  {"7 ", 30, 30},   {"20", 0, 1},     {"20", -5, 1},
  };
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(EffectiveFps(ParseFps(r.param), r.max_fps), r.fps) << r.param;
}

TEST(FileTypes, MimeByExtension) {
  EXPECT_EQ(MimeTypeOf("/w/index.html"), "text/html");
  EXPECT_EQ(MimeTypeOf("/w/A.HTM"), "text/html");
  EXPECT_EQ(MimeTypeOf("/w/p.jpg"), "image/jpeg");
  EXPECT_EQ(MimeTypeOf("/w/p.bin"), "application/octet-stream");
  EXPECT_EQ(MimeTypeOf("/w.d/noext"), "application/octet-stream");
}

TEST(FileTypes, CrLfLines) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"", ""},           {"a", "a\r\n"},           {"a\n", "a\r\n"},      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"}, {"a\rb", "a\r\nb\r\n"}, {"a\n\nb", "a\r\n\r\nb\r\n"},
      {"\n", "\r\n"},     {"a\r\n\r\n", "a\r\n\r\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(ToCrLfLines(r.in), r.out);
}

}  // namespace
}  // namespace lumotra
