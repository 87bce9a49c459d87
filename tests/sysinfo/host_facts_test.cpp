/*
 * Checks the texts and numbers the host facts code produces: byte sizes, memory amounts, MAC
 * addresses and the version record inside an executable. Fixed tables pin exact results, while
 * values of the live host are checked for their form. Version tests build small ELF files with
 * Resource and MakeElf, write them through the VersionFile fixture and read them back with
 * TVersionInfo. Russian results arrive as Windows-1251 bytes, so Utf8 converts them before the
 * comparison.
 */
#include "sysinfo/host_facts.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "text/cp1251.h"

namespace lumotra {
namespace {

std::string Utf8(const std::string& cp1251) { return Cp1251ToUtf8(cp1251); }

// A unit is used up to and including 512 of it, and one byte more moves on to the next: 524288 is
// still 512 Кбайт, 524289 becomes 0.5 МБайт. Results carry at most two decimals with trailing
// zeros dropped. INT64_MAX stays in the largest unit: 2^63 / 2^40 = 8388608.
TEST(FormatByteSize, Table) {
  struct Row {
    int64_t n;
    const char* expected;
  } rows[] = {
      {0, "0 Байт"},
      {-5, "-5 Байт"},
      {512, "512 Байт"},
      {513, "0.5 Кбайт"},
      {640, "0.62 Кбайт"},    // 62.5 hundredths: tie, to even
      {896, "0.88 Кбайт"},    // 87.5 hundredths: tie, to even
      {1152, "1.12 Кбайт"},   // 112.5 hundredths
      {1024, "1 Кбайт"},
      {1034, "1.01 Кбайт"},
      {524288, "512 Кбайт"},
      {524289, "0.5 МБайт"},
      {536870912, "512 МБайт"},
      {1073741824, "1 ГБайт"},
      {1610612736, "1.5 ГБайт"},
      {2147483647, "2 ГБайт"},
      {int64_t{512} << 30, "512 ГБайт"},
      {(int64_t{512} << 30) + 1, "0.5 ТБайт"},
      {int64_t{3} << 40, "3 ТБайт"},
      {INT64_MAX, "8388608 ТБайт"},
  };
  for (const auto& row : rows) EXPECT_EQ(Utf8(FormatByteSize(row.n)), row.expected) << row.n;
}

TEST(HostFacts, MemoryTextsAreSizes) {
  const std::regex size(R"(\d+(\.\d\d?)? (Байт|Кбайт|МБайт|ГБайт|ТБайт))");
  EXPECT_TRUE(std::regex_match(Utf8(TotalMemoryText()), size)) << Utf8(TotalMemoryText());
  EXPECT_TRUE(std::regex_match(Utf8(FreeMemoryText()), size)) << Utf8(FreeMemoryText());
}

TEST(HostFacts, MemInfoBytes) {
  const std::string meminfo =
      "MemTotal:        2027656 kB\nMemFree:          100 kB\nMemAvailable:    1048576 kB\nHugePages_Total:       0\n";
  EXPECT_EQ(MemInfoBytes(meminfo, "MemAvailable"), int64_t{1048576} * 1024);
  // Zero is a real value and must stay distinct from nullopt, which stands for a missing field or
  // one without a number.
  EXPECT_EQ(MemInfoBytes(meminfo, "HugePages_Total"), 0);
  EXPECT_EQ(MemInfoBytes(meminfo, "MemAvail"), std::nullopt);  // a prefix is not the field
  EXPECT_EQ(MemInfoBytes(meminfo, "Cached"), std::nullopt);
  EXPECT_EQ(MemInfoBytes("MemAvailable: lots\n", "MemAvailable"), std::nullopt);
}

TEST(HostFacts, MacAddresses) {
  // Nine bytes, one more than the longest expected text shows, so a length of 9 stays inside the
  // array while the cap at 8 is exercised.
  const uint8_t mac[] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0xff, 0x01, 0x77};
  EXPECT_EQ(MacAddressText(mac, 6), "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(MacAddressText(mac, 0), "00-00-00-00-00-00");
  EXPECT_EQ(MacAddressText(mac, -1), "00-00-00-00-00-00");
  EXPECT_EQ(MacAddressText(mac, 9), "00-1A-2B-3C-4D-5E-FF-01");  // at most 8 bytes
  EXPECT_EQ(MacAddressListText({}), "");
  EXPECT_EQ(MacAddressListText({{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {}}),
            "00-1A-2B-3C-4D-5E, 00-00-00-00-00-00, ");
  // The host's own list has the same form: every entry followed by ", ".
  EXPECT_TRUE(std::regex_match(MacAddressList(), std::regex(R"(([0-9A-F]{2}(-[0-9A-F]{2})*, )*)")));
}

// Words follow the number in rising bit order: 0x2A = 0x02 + 0x08 + 0x20 gives Prerelease,
// Private, Special.
TEST(ProductVersionText, FlagWords) {
  struct Row {
    uint16_t flags;
    const char* expected;
  } rows[] = {
      {0, "1.0.0.322"},
      {0x01, "1.0.0.322 Debug Build"},
      {0x09, "1.0.0.322 Debug Build Private Build"},
      {0x2A, "1.0.0.322 Prerelease Build Private Build Special Build"},
      {0x14, "1.0.0.322"},  // bits without a word add nothing
      {0xFFFF, "1.0.0.322 Debug Build Prerelease Build Private Build Special Build"},
  };
  for (const auto& row : rows) {
    TVersionNumbers v;
    v.Major = 1, v.Minor = 0, v.Release = 0, v.Build = 322, v.Flags = row.flags;
    EXPECT_EQ(ProductVersionText(v), row.expected) << row.flags;
  }
}

TEST(TVersionInfo, OwnExecutableCarriesTheCompiledVersion) {
  std::unique_ptr<TVersionInfo> info = OpenOwnVersionInfo();
  ASSERT_TRUE(info->Valid()) << info->FileName();
  TVersionNumbers v;
  info->ReadVersionNumbers(v);
  EXPECT_EQ(v.Major, LUMOTRA_VERSION_MAJOR);
  EXPECT_EQ(v.Minor, LUMOTRA_VERSION_MINOR);
  EXPECT_EQ(v.Release, LUMOTRA_VERSION_PATCH);
  // rfind with start 0 can match just at index 0, so this is a prefix test; flag words may follow.
  EXPECT_EQ(ProductVersionText(v).rfind(std::string(LUMOTRA_VERSION) + ".0", 0), 0u);
}

// A minimal ELF64 file: header, one data section, the section-name table and
// the section headers, for version resources the build does not make.
std::string MakeElf(const std::string& section_name, const std::string& data) {
  // The length 11 is explicit because the literal begins with NUL, which would end a plain C
  // string. The sh_name values below are offsets into this table: 1 for .shstrtab, 11 for the
  // caller's section.
  const std::string names = std::string("\0.shstrtab\0", 11) + section_name + '\0';
  Elf64_Ehdr eh{};
  memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_EXEC;
  eh.e_machine = EM_X86_64;
  eh.e_version = EV_CURRENT;
  eh.e_ehsize = sizeof eh;
  eh.e_shentsize = sizeof(Elf64_Shdr);
  eh.e_shnum = 3;
  eh.e_shstrndx = 1;
  // File order is header, data, names, section headers. With 20 bytes of data after the 64-byte
  // header, the names start at 84. Nothing is padded, so the section headers may be unaligned.
  const uint64_t data_at = sizeof eh, names_at = data_at + data.size();
  eh.e_shoff = names_at + names.size();
  Elf64_Shdr sh[3]{};
  sh[1].sh_name = 1, sh[1].sh_type = SHT_STRTAB, sh[1].sh_offset = names_at, sh[1].sh_size = names.size();
  sh[2].sh_name = 11, sh[2].sh_type = SHT_PROGBITS, sh[2].sh_offset = data_at, sh[2].sh_size = data.size();
  std::string file(reinterpret_cast<const char*>(&eh), sizeof eh);
  file += data + names;
  file.append(reinterpret_cast<const char*>(sh), sizeof sh);
  return file;
}

std::string Resource(uint16_t major, uint16_t minor, uint16_t release, uint16_t build, uint32_t flags) {
  TVersionInfo::TResource r{"LUMOTRA-VERSION", major, minor, release, build, flags, 0};
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

class VersionFile : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's file.
  std::string path_ = (std::filesystem::temp_directory_path() / ("lumotra-version-" + std::to_string(getpid()))).string();
  ~VersionFile() override { std::filesystem::remove(path_); }
  TVersionInfo Open(const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before TVersionInfo opens the path. Opening truncates, so one test can call Open repeatedly.
    std::ofstream(path_, std::ios::binary) << bytes;
    return TVersionInfo(path_);
  }
};

TEST_F(VersionFile, ReadsNumbersAndFlags) {
  TVersionInfo info = Open(MakeElf(TVersionInfo::kSectionName, Resource(1, 0, 0, 322, 0x10009)));
  ASSERT_TRUE(info.Valid());
  TVersionNumbers v;
  info.ReadVersionNumbers(v);
  EXPECT_EQ(v.Flags, 0x0009);  // the low half of the flags word
  EXPECT_EQ(ProductVersionText(v), "1.0.0.322 Debug Build Private Build");
}

// Sets one field of the header that starts at `at` in `bytes`; the header
// need not be aligned there, so it is copied out and back.
template <typename Header, typename Field>
void Patch(std::string& bytes, size_t at, Field Header::*field, Field value) {
  Header h;
  std::memcpy(&h, bytes.data() + at, sizeof h);
  h.*field = value;
  std::memcpy(bytes.data() + at, &h, sizeof h);
}

TEST_F(VersionFile, FilesWithoutAWholeResourceAreNotValid) {
  const std::string good = MakeElf(TVersionInfo::kSectionName, Resource(1, 2, 3, 4, 0));
  EXPECT_FALSE(Open(MakeElf("other_section", Resource(1, 2, 3, 4, 0))).Valid());
  EXPECT_FALSE(Open(MakeElf(TVersionInfo::kSectionName, Resource(1, 2, 3, 4, 0).substr(0, 20))).Valid());
  std::string wrong_magic = Resource(1, 2, 3, 4, 0);
  wrong_magic[0] = 'X';
  EXPECT_FALSE(Open(MakeElf(TVersionInfo::kSectionName, wrong_magic)).Valid());
  EXPECT_FALSE(Open("#!/bin/sh\necho hello\n").Valid());
  EXPECT_FALSE(Open("").Valid());
  // Cut anywhere, the file never reads as valid and never crashes the reader.
  for (size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(Open(good.substr(0, cut)).Valid()) << cut;
  // Offsets and counts pointing nowhere.
  std::string bad_offset = good;
  // The last header in the file is sh[2], the version section; its data now starts far past the
  // end.
  Patch(bad_offset, bad_offset.size() - sizeof(Elf64_Shdr), &Elf64_Shdr::sh_offset, Elf64_Off{1} << 30);
  EXPECT_FALSE(Open(bad_offset).Valid());
  std::string bad_table = good;
  Patch(bad_table, 0, &Elf64_Ehdr::e_shoff, Elf64_Off{1} << 62);
  EXPECT_FALSE(Open(bad_table).Valid());
  std::string bad_names = good;
  // Just three section headers exist, so index 7 refers to none of them.
  Patch(bad_names, 0, &Elf64_Ehdr::e_shstrndx, Elf64_Half{7});
  EXPECT_FALSE(Open(bad_names).Valid());
  EXPECT_FALSE(TVersionInfo("/nonexistent/lumotra").Valid());
  EXPECT_FALSE(TVersionInfo("/bin/true").Valid());
  // The undamaged file must read as valid, or the rejections above would prove nothing.
  EXPECT_TRUE(Open(good).Valid());
}

}  // namespace
}  // namespace lumotra
