#include "camera_stamp.h"

#include <gtest/gtest.h>

#include <string>

namespace lumotra::bench {
namespace {

// A JPEG's first bytes with a comment segment holding `text`, as the demo
// camera writes it after the JFIF segment.
std::string Head(const std::string& text) {
  const size_t length = text.size() + 2;
  return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20) + "\xFF\xFE" +
         char(length >> 8) + char(length & 0xFF) + text + "\xFF\xDB\x00\x43";
}

TEST(ParseCameraStamp, ReadsCompleteStampsOnly) {
  const std::string good = Head("lumotra-democam steady_us=123456789 real_us=1700000000000000 frame=42");
  TCameraStamp s;
  ASSERT_TRUE(ParseCameraStamp(good, &s));
  EXPECT_EQ(s.steady_us, 123456789);
  EXPECT_EQ(s.frame, 42);
  // Cut anywhere inside the comment: no stamp rather than a wrong number.
  const size_t end = good.find("\xFF\xDB");
  for (size_t cut = 0; cut < end; ++cut) EXPECT_FALSE(ParseCameraStamp(good.substr(0, cut), &s)) << cut;
  EXPECT_TRUE(ParseCameraStamp(good.substr(0, end), &s));
  for (const std::string& bad : {Head("something else frame=1"), Head("lumotra-democam frame=3"),
                                 Head("lumotra-democam steady_us= frame=3"), std::string(200, 'x')})
    EXPECT_FALSE(ParseCameraStamp(bad, &s)) << bad;
}

}  // namespace
}  // namespace lumotra::bench
