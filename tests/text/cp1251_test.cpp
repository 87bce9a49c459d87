/*
 * Checks conversion between Windows-1251 and UTF-8 in both directions, with iconv as an
 * independent reference, then case folding and the Russian string table.
 */
#include "text/cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "text/strings.h"

namespace lumotra {
namespace {

std::string IconvToUtf8(const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  std::string out(in.size() * 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return "<error>";
  // iconv lowered dst_left as it wrote: a 2-byte letter leaves 2 of 4, so 2 bytes are kept.
  out.resize(out.size() - dst_left);
  return out;
}

TEST(Cp1251, EveryByteMatchesIconvAndRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    std::string byte(1, static_cast<char>(b));
    std::string utf8 = Cp1251ToUtf8(byte);
    // Windows-1251 assigns no character to 0x98, so iconv is no reference for it; it must still
    // survive the round trip.
    if (b != 0x98) {
      EXPECT_EQ(utf8, IconvToUtf8(byte)) << "byte " << b;
    }
    EXPECT_EQ(Utf8ToCp1251(utf8), byte) << "byte " << b;
  }
}

TEST(Cp1251, UnmappableAndMalformedUtf8BecomeQuestionMarks) {
  // The literal is split because b is a hex digit and would otherwise join the \xAD escape. Three
  // bytes of one character become one question mark.
  EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD" "b"), "a?b");  // a CJK letter
  EXPECT_EQ(Utf8ToCp1251("a\xC3"), "a?");               // cut sequence
  EXPECT_EQ(Utf8ToCp1251("\xFF" "z"), "?z");
}

// Ё and ё sit outside the А-я block of Windows-1251, at 0xA8 and 0xB8, so the 0x20 offset between
// the cases of the other Russian letters does not fit them.
TEST(Cp1251, CaseFoldingCoversCyrillicAndYo) {
  std::string lower = Utf8ToCp1251("привет ёж abc");
  EXPECT_EQ(Cp1251ToUtf8(Cp1251UpperCase(lower)), "ПРИВЕТ ЁЖ ABC");
  EXPECT_EQ(Cp1251ToUtf8(Cp1251LowerCase(Utf8ToCp1251("ЁЛКА Admin"))), "ёлка admin");
  EXPECT_TRUE(Cp1251EqualsNoCase(Utf8ToCp1251("Админ"), Utf8ToCp1251("аДМИН")));
  EXPECT_FALSE(Cp1251EqualsNoCase("admin", "admin2"));
}

TEST(StringTable, HandsOutWindows1251) {
  EXPECT_EQ(Ru(Text::ChannelNamePrefix), "\xCA\xE0\xED\xE0\xEB ");
  EXPECT_EQ(RuUtf8(Text::ChannelNamePrefix), "Канал ");
}

}  // namespace
}  // namespace lumotra
