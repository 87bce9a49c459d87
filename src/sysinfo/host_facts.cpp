/*
 * Asks the kernel and the program's own file for facts and turns them into short display texts.
 * Memory figures come from sysinfo or from /proc files parsed by MemInfoBytes, and FormatByteSize
 * chooses their unit. Hardware addresses are copied out of the interface list and then written as
 * hex pairs. For the version, the program carries a resource in an ELF section; TVersionInfo reads
 * it back from the file on disk in its constructor, and ReadVersionNumbers then fills the numbers
 * that ProductVersionText prints.
 */
#include "sysinfo/host_facts.h"

#include <elf.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "text/strings.h"
#include "sysinfo/home_folder.h"

namespace lumotra {
namespace {

#ifdef NDEBUG
// Compiled into the resource below, so a build with NDEBUG shows no debug suffix in
// ProductVersionText.
constexpr uint32_t kOwnFileFlags = 0;
#else
constexpr uint32_t kOwnFileFlags = kVersionDebugFlag;
#endif

// The program's own version resource. "used" keeps it in the object even
// though only the file's bytes ever read it.
__attribute__((section("lumotra_version"), used)) const TVersionInfo::TResource kOwnVersion = {
    "LUMOTRA-VERSION", LUMOTRA_VERSION_MAJOR, LUMOTRA_VERSION_MINOR, LUMOTRA_VERSION_PATCH, 0, kOwnFileFlags, 0};

// The number with two decimals (hundredths given as an integer), no trailing
// zeros.
std::string HundredthsText(int64_t hundredths) {
  // Expects a value that is not negative. 150 gives "1.5", 105 gives "1.05" because the tens digit
  // is written even when it is 0, and 200 gives "2".
  std::string text = std::to_string(hundredths / 100);
  int64_t fraction = hundredths % 100;
  if (fraction != 0) {
    text += '.';
    text += char('0' + fraction / 10);
    if (fraction % 10 != 0) text += char('0' + fraction % 10);
  }
  return text;
}

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool ReadAt(int fd, uint64_t offset, void* into, size_t size) {
  char* p = static_cast<char*>(into);
  while (size > 0) {
    // pread may deliver fewer bytes than asked, so pointer, offset and remaining size move on
    // together until nothing is left. A result of 0 means the file ended too early.
    ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Finds the named section of an ELF file of this host's class and byte order
// and copies its contents. Every size read from the file is checked against
// a cap before it is used, so a damaged file gives false, never a crash.
bool ReadElfSection(const std::string& file_name, std::string_view name, std::vector<char>& out) {
  constexpr uint64_t kMaxSections = 65536, kMaxNames = 1 << 20, kMaxSection = 4096;
  int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  // The headers are read straight into the 64-bit structures, so class, byte order and entry size
  // must agree with them before any other field is used.
  Elf64_Ehdr eh;
  if (!ReadAt(fd, 0, &eh, sizeof eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB) ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0)
    return false;
  auto section_header = [&](uint64_t index, Elf64_Shdr& sh) {
    return ReadAt(fd, eh.e_shoff + index * sizeof(Elf64_Shdr), &sh, sizeof sh);
  };
  // Files with very many sections keep the counts in section 0.
  Elf64_Shdr first;
  if (!section_header(0, first)) return false;
  // A zero e_shnum or the marker SHN_XINDEX means that the real value did not fit the 16-bit field
  // and stands in the first section header.
  uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
  uint64_t names_index = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
  // Also rejects a count of 0, since no names index can then be below it.
  if (count > kMaxSections || names_index >= count) return false;

  Elf64_Shdr names_header;
  if (!section_header(names_index, names_header) || names_header.sh_size > kMaxNames) return false;
  std::string names(names_header.sh_size, '\0');
  if (!ReadAt(fd, names_header.sh_offset, names.data(), names.size())) return false;

  // Entry 0 is the reserved null section and is never a match.
  for (uint64_t i = 1; i < count; ++i) {
    Elf64_Shdr sh;
    if (!section_header(i, sh)) return false;
    // A name offset beyond the table skips just this section. Inside it, the NUL that std::string
    // keeps after its last character ends the name even if the table itself lacks one.
    if (sh.sh_name >= names.size()) continue;
    if (std::string_view(names.c_str() + sh.sh_name) != name) continue;
    // A NOBITS section occupies no bytes in the file, so there would be nothing to read at its
    // offset.
    if (sh.sh_type == SHT_NOBITS || sh.sh_size > kMaxSection) return false;
    out.resize(sh.sh_size);
    return ReadAt(fd, sh.sh_offset, out.data(), out.size());
  }
  return false;
}

}  // namespace

std::string FormatByteSize(int64_t n) {
  struct Scale {
    int64_t above;
    int shift;
    Text unit;
  };
  static constexpr Scale kScales[] = {
      {int64_t{512} << 30, 40, Text::TerabyteUnit},
      {int64_t{512} << 20, 30, Text::GigabyteUnit},
      {int64_t{512} << 10, 20, Text::MegabyteUnit},
      {512, 10, Text::KilobyteUnit},
  };
  // Largest unit first, and the first threshold exceeded decides. 1610612736 is not above 512 GiB
  // but is above 512 MiB, so it is divided by 2^30 and becomes 1.5; exactly 512 exceeds none and
  // stays in bytes.
  for (const Scale& s : kScales) {
    if (n > s.above) {
      double quotient = static_cast<double>(n) / std::ldexp(1.0, s.shift);
      // nearbyint rounds in the default mode: to nearest, ties to even.
      auto hundredths = static_cast<int64_t>(std::nearbyint(quotient * 100.0));
      return HundredthsText(hundredths) + " " + Ru(s.unit);
    }
  }
  return std::to_string(n) + " " + Ru(Text::ByteUnit);
}

std::optional<int64_t> MemInfoBytes(std::string_view meminfo, std::string_view name) {
  std::istringstream in{std::string(meminfo)};
  std::string line;
  while (std::getline(in, line)) {
    // The colon must follow the name directly, so a name that is only the beginning of a longer
    // one does not match. The first matching line settles the result, even when its value is
    // unusable.
    if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 || line[name.size()] != ':') continue;
    std::istringstream fields(line.substr(name.size() + 1));
    int64_t value = 0;
    std::string unit;
    if (!(fields >> value) || value < 0) return std::nullopt;
    fields >> unit;
    if (unit.empty()) return value;
    // The bound keeps the multiplication from overflowing; 123 kB gives 125952. A larger value or
    // another unit counts as absent.
    if (unit == "kB" && value <= INT64_MAX / 1024) return value * 1024;
    return std::nullopt;
  }
  return std::nullopt;
}

TProcessFacts ProcessFacts() {
  std::ifstream file("/proc/self/status");
  std::ostringstream text;
  text << file.rdbuf();
  const std::string status = text.str();
  // The Threads line has no unit, so MemInfoBytes returns the plain count.
  return {MemInfoBytes(status, "VmRSS"), MemInfoBytes(status, "Threads")};
}

std::string TotalMemoryText() {
  // Zeroed first, so a failed call gives a size of 0 instead of stray memory.
  struct sysinfo info {};
  sysinfo(&info);
  // The counters are in units of mem_unit bytes; widening before the multiplication keeps large
  // totals from wrapping where unsigned long is 32 bits.
  return FormatByteSize(static_cast<int64_t>(info.totalram) * info.mem_unit);
}

std::string FreeMemoryText() {
  // "Available" memory counts what the kernel can free for a new program
  // (caches included), which is what the status page means by free memory.
  std::ifstream file("/proc/meminfo");
  std::stringstream text;
  text << file.rdbuf();
  // Kernels that do not report MemAvailable get the free plus buffer memory below, which leaves
  // out the page cache.
  if (std::optional<int64_t> available = MemInfoBytes(text.str(), "MemAvailable")) return FormatByteSize(*available);
  struct sysinfo info {};
  sysinfo(&info);
  return FormatByteSize(static_cast<int64_t>(info.freeram + info.bufferram) * info.mem_unit);
}

std::string MacAddressText(const uint8_t* address, int32_t length) {
  if (length <= 0 || address == nullptr) return "00-00-00-00-00-00";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int32_t i = 0; i < std::min<int32_t>(length, 8); ++i) {
    if (i > 0) text += '-';
    text += kHex[address[i] >> 4];
    text += kHex[address[i] & 0x0F];
  }
  return text;
}

std::string MacAddressListText(const std::vector<std::vector<uint8_t>>& addresses) {
  std::string text;
  for (const auto& a : addresses) text += MacAddressText(a.data(), static_cast<int32_t>(a.size())) + ", ";
  return text;
}

std::vector<std::vector<uint8_t>> AdapterHardwareAddresses() {
  std::vector<std::vector<uint8_t>> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface appears once per address family; the AF_PACKET entry is the one with the
    // hardware address. Entries may have no address at all, hence the null test first.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
    // The length is limited to the array in sockaddr_ll, so the copy stays inside it.
    size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
    addresses.emplace_back(link->sll_addr, link->sll_addr + length);
  }
  // The list owns the addresses, so it is freed only after they have been copied.
  freeifaddrs(list);
  return addresses;
}

std::string MacAddressList() { return MacAddressListText(AdapterHardwareAddresses()); }

TVersionInfo::TVersionInfo(std::string file_name) : file_name_(std::move(file_name)) {
  std::vector<char> section;
  // A section longer than TResource is accepted and its tail ignored; a shorter one leaves the
  // object invalid.
  if (!ReadElfSection(file_name_, kSectionName, section) || section.size() < sizeof(TResource)) return;
  TResource r;
  // Copied out because a char buffer promises no alignment for TResource.
  memcpy(&r, section.data(), sizeof r);
  if (memcmp(r.magic, kOwnVersion.magic, sizeof r.magic) != 0) return;
  resource_ = std::move(section);
  valid_ = true;
}

void TVersionInfo::ReadVersionNumbers(TVersionNumbers& numbers) const {
  // An invalid object leaves the caller's numbers as they were.
  if (!valid_) return;
  TResource r;
  memcpy(&r, resource_.data(), sizeof r);
  numbers.Major = r.major;
  numbers.Minor = r.minor;
  numbers.Release = r.release;
  numbers.Build = r.build;
  numbers.Flags = static_cast<uint16_t>(r.file_flags & 0xFFFF);
}

std::unique_ptr<TVersionInfo> OpenOwnVersionInfo() { return std::make_unique<TVersionInfo>(ExecutablePath()); }

std::string ProductVersionText(const TVersionNumbers& v) {
  std::string text = std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release) + "." +
                     std::to_string(v.Build);
  if (v.Flags & kVersionDebugFlag) text += " Debug Build";
  if (v.Flags & kVersionPrereleaseFlag) text += " Prerelease Build";
  if (v.Flags & kVersionPrivateFlag) text += " Private Build";
  if (v.Flags & kVersionSpecialFlag) text += " Special Build";
  return text;
}

}  // namespace lumotra
