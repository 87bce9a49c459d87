// Facts about the host and the program turned into display texts for the
// status pages: memory, adapter hardware addresses, the program's version.
// Nothing is cached; every call asks the system again. Texts are
// Windows-1251. Any thread; no shared state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumotra {

// "512 Байт", "0.5 Кбайт", "1.5 ГБайт": a unit changes only above 512 of the
// next smaller one (factors of 1024); scaled numbers are rounded to two
// decimals, ties to even, written without trailing zeros, "." as separator.
std::string FormatByteSize(int64_t n);

// The host's total and currently available physical memory.
std::string TotalMemoryText();
std::string FreeMemoryText();

// The value of one "Name:   123 kB" line of /proc/meminfo, in bytes (a line
// without a unit gives its number as it stands).
std::optional<int64_t> MemInfoBytes(std::string_view meminfo, std::string_view name);

// This process's resident memory in bytes and its thread count, from
// /proc/self/status; a value that cannot be read is absent.
struct TProcessFacts {
  std::optional<int64_t> resident_bytes;
  std::optional<int64_t> threads;
};
TProcessFacts ProcessFacts();

// Pairs of upper-case hex digits joined by "-"; at most 8 bytes are shown; a
// length of 0 (or less) gives "00-00-00-00-00-00".
std::string MacAddressText(const uint8_t* address, int32_t length);

// Every address followed by ", " (the last one too); empty for no adapters.
std::string MacAddressListText(const std::vector<std::vector<uint8_t>>& addresses);

// The hardware addresses of the host's network adapters, in the order the
// system lists them; the loopback has none. Empty when the query fails.
std::vector<std::vector<uint8_t>> AdapterHardwareAddresses();

// MacAddressListText of AdapterHardwareAddresses.
std::string MacAddressList();

// The product version: major.minor.release.build plus the file flags.
struct TVersionNumbers {
  uint16_t Minor = 0, Major = 0, Build = 0, Release = 0, Flags = 0;
};

// File flag bits that ProductVersionText names.
constexpr uint16_t kVersionDebugFlag = 0x01, kVersionPrereleaseFlag = 0x02, kVersionPrivateFlag = 0x08,
                   kVersionSpecialFlag = 0x20;

// The version resource of one executable file: the program carries its
// version, compiled in, in an ELF section of its own. Valid when the file has
// that section and it reads back whole.
class TVersionInfo {
 public:
  explicit TVersionInfo(std::string file_name);

  const std::string& FileName() const { return file_name_; }
  bool Valid() const { return valid_; }
  // Only meaningful when Valid.
  void ReadVersionNumbers(TVersionNumbers& numbers) const;

  // The section name and its layout, for tools and tests that build one.
  static constexpr const char* kSectionName = "lumotra_version";
  struct TResource {
    char magic[16];  // "LUMOTRA-VERSION" and a NUL
    uint16_t major, minor, release, build;
    uint32_t file_flags;
    uint32_t reserved;
  };

 private:
  std::string file_name_;
  bool valid_ = false;
  std::vector<char> resource_;  // the whole section, copied
};

// A TVersionInfo of the running executable (ExecutablePath).
std::unique_ptr<TVersionInfo> OpenOwnVersionInfo();

// "1.0.0.322", then " Debug Build", " Prerelease Build", " Private Build",
// " Special Build" for the flags that are set, in that order.
std::string ProductVersionText(const TVersionNumbers& numbers);

}  // namespace lumotra
