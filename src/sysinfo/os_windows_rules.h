// The Windows description rules as pure functions over a record of facts
// gathered once at start (version report, product info, architecture,
// system metrics, registry). Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumotra {

enum class TOSFamily { Win32s, Windows9x, NT };

namespace suite {
constexpr uint32_t kSmallBusiness = 0x0001;
constexpr uint32_t kEnterprise = 0x0002;
constexpr uint32_t kSmallBusinessRestricted = 0x0020;
constexpr uint32_t kEmbedded = 0x0040;
constexpr uint32_t kDatacenter = 0x0080;
constexpr uint32_t kPersonal = 0x0200;
constexpr uint32_t kBlade = 0x0400;
constexpr uint32_t kStorageServer = 0x2000;
constexpr uint32_t kComputeServer = 0x4000;
}  // namespace suite

namespace arch {
constexpr int kX86 = 0;
constexpr int kItanium = 6;
constexpr int kX64 = 9;
}  // namespace arch

struct TWindowsFacts {
  int platform_id = 2;  // 0 Win32s, 1 Windows 9x, 2 NT
  int major = 0, minor = 0, build = 0;
  std::string service_pack;  // "Service Pack 3"; may be empty
  bool extended = false;     // the extended version report was filled
  int sp_major = 0, sp_minor = 0;
  uint32_t suite_mask = 0;
  int product_type = 1;       // 1 workstation, 2 domain controller, 3 server
  uint32_t product_info = 0;  // GetProductInfo's code, 0 when unavailable
  int architecture = arch::kX86;
  bool tablet_pc = false;        // system metric 86
  bool starter_edition = false;  // system metric 88
  bool server_r2 = false;        // system metric 89
  // Registry ProductOptions\ProductType as text; `product_type_unsupported`
  // marks a value of a type that cannot be read as text.
  std::string registry_product_type;
  bool product_type_unsupported = false;
  bool hotfix_q246009 = false;  // the Hotfix\Q246009 key exists
};

// Throws ESysInfo "Unrecognized operating system platform".
TOSFamily OSFamily(const TWindowsFacts& f);
// Throws ESysInfo "Unsupported registry type" when it has to read such a value.
bool IsServerSystem(const TWindowsFacts& f);
std::string ReleaseName(const TWindowsFacts& f);
std::string EditionText(const TWindowsFacts& f);
bool HasSP6aHotfix(const TWindowsFacts& f);
std::string ServicePackText(const TWindowsFacts& f);
// The product table's name for a product info code; empty when not listed.
std::string_view ProductName(uint32_t code);
// The one-line description.
std::string WindowsDescriptionText(const TWindowsFacts& f);

}  // namespace lumotra
