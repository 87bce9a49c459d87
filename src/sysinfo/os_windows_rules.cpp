/*
 * Derives the Windows release, edition and service pack names from a TWindowsFacts value, without
 * asking the system itself. OSFamily sorts by platform, ReleaseName then goes by version number
 * and server or workstation role, and EditionText branches on the release name it gets back.
 * WindowsDescriptionText joins the parts with single spaces. An unknown platform, or a registry
 * product type that is needed but unsupported, ends the call with ESysInfo, so callers must be
 * ready for that.
 */
#include "sysinfo/os_windows_rules.h"

#include <cstdio>
#include <utility>

#include "sysinfo/os_description.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

// Product info codes and their names; searched in this order, first match wins.
constexpr std::pair<uint32_t, std::string_view> kProducts[] = {
    {6, "Business Edition"},
    {16, "Business N Edition"},
    {18, "Cluster Server Edition"},
    {8, "Server Datacenter Edition (full installation)"},
    {12, "Server Datacenter Edition (core installation)"},
    {39, "Server Datacenter Edition without Hyper-V (core installation)"},
    {37, "Server Datacenter Edition without Hyper-V (full installation)"},
    {4, "Enterprise Edition"},
    {70, "Enterprise E Edition"},
    {27, "Enterprise N Edition"},
    {10, "Server Enterprise Edition (full installation)"},
    {14, "Server Enterprise Edition (core installation)"},
    {41, "Server Enterprise Edition without Hyper-V (core installation)"},
    {15, "Server Enterprise Edition for Itanium-based Systems"},
    {38, "Server Enterprise Edition without Hyper-V (full installation)"},
    {2, "Home Basic Edition"},
    {67, "Home Basic E Edition"},
    {5, "Home Basic N Edition"},
    {3, "Home Premium Edition"},
    {68, "Home Premium E Edition"},
    {26, "Home Premium N Edition"},
    {19, "Home Server Edition"},
    {42, "Microsoft Hyper-V Server"},
    {30, "Windows Essential Business Server Management Server"},
    {32, "Windows Essential Business Server Messaging Server"},
    {31, "Windows Essential Business Server Security Server"},
    {48, "Professional Edition"},
    {69, "Professional E Edition"},
    {49, "Professional N Edition"},
    {24, "Server for Small Business Edition"},
    {35, "Windows Server 2008 without Hyper-V for Windows Essential Server Solutions"},
    {33, "Server Foundation"},
    {9, "Small Business Server"},
    {25, "Small Business Server Premium Edition"},
    {7, "Server Standard Edition (full installation)"},
    {13, "Server Standard Edition (core installation)"},
    {40, "Server Standard Edition without Hyper-V (core installation)"},
    {36, "Server Standard Edition without Hyper-V (full installation)"},
    {11, "Starter Edition"},
    {66, "Starter E Edition"},
    {47, "Starter N Edition"},
    {23, "Storage Server Enterprise Edition"},
    {20, "Storage Server Express Edition"},
    {21, "Storage Server Standard Edition"},
    {22, "Storage Server Workgroup Edition"},
    {0, "An unknown product"},
    {1, "Ultimate Edition"},
    {71, "Ultimate E Edition"},
    {28, "Ultimate N Edition"},
    {17, "Web Server Edition"},
    {29, "Web Server Edition (core installation)"},
    {0xABCDABCD, "Unlicensed product"},
};
// Adding or removing a row means changing this number too, which catches a row lost by accident.
static_assert(std::size(kProducts) == 52);

// The minor number is not padded: 5 and 1 give "5.1", 4 and 10 give "4.10".
std::string Version(const TWindowsFacts& f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%d", f.major, f.minor);
  return buf;
}

// Returns a reference into f, valid as long as f is. The check sits here so that facts which never
// need the registry value do not throw.
const std::string& RegistryProductType(const TWindowsFacts& f) {
  if (f.product_type_unsupported) throw ESysInfo("Unsupported registry type");
  return f.registry_product_type;
}

// Meant for a single suite bit; with several bits set in the argument, one of them present would
// be enough.
bool Has(const TWindowsFacts& f, uint32_t bit) { return (f.suite_mask & bit) != 0; }

// Appends one space and the part, unless the part is empty.
void Add(std::string& text, std::string_view part) {
  if (part.empty()) return;
  text += ' ';
  text += part;
}

std::string NTEdition(const TWindowsFacts& f) {
  std::string edition;
  // Without the extended facts there are no suite bits to go by, so the registry product type
  // names the edition, compared without regard to case.
  if (!f.extended) {
    const std::string& type = RegistryProductType(f);
    if (Cp1251EqualsNoCase(type, "WINNT"))
      edition = "WorkStation";
    else if (Cp1251EqualsNoCase(type, "LANMANNT"))
      edition = "Server";
    else if (Cp1251EqualsNoCase(type, "SERVERNT"))
      edition = "Advanced Server";
    return edition + " " + Version(f);
  }
  if (!IsServerSystem(f)) return "Workstation";
  if (Has(f, suite::kEnterprise)) return "Enterprise Edition";
  return "Server";
}

// A mask can hold several suite bits at once, so the order of the tests is the rule: with both
// kDatacenter and kEnterprise set, the answer is a Datacenter edition on every architecture.
std::string Server2003Edition(const TWindowsFacts& f) {
  if (f.architecture == arch::kItanium) {
    if (Has(f, suite::kDatacenter)) return "Datacenter Edition for Itanium-based Systems";
    if (Has(f, suite::kEnterprise)) return "Enterprise Edition for Itanium-based Systems";
    return "";
  }
  if (f.architecture == arch::kX64) {
    if (Has(f, suite::kDatacenter)) return "Datacenter x64 Edition";
    if (Has(f, suite::kEnterprise)) return "Enterprise x64 Edition";
    return "Standard x64 Edition";
  }
  if (Has(f, suite::kComputeServer)) return "Compute Cluster Edition";
  if (Has(f, suite::kDatacenter)) return "Datacenter Edition";
  if (Has(f, suite::kBlade)) return "Web Edition";
  if (Has(f, suite::kStorageServer)) return "Storage Server";
  if (Has(f, suite::kEnterprise)) return "Enterprise Edition";
  // Both bits are required; kSmallBusiness alone falls through to the Standard Edition.
  if (Has(f, suite::kSmallBusiness) && Has(f, suite::kSmallBusinessRestricted))
    return "Small Business Edition";
  return "Standard Edition";
}

}  // namespace

// The numbers are the platform ids of the Windows version API.
TOSFamily OSFamily(const TWindowsFacts& f) {
  switch (f.platform_id) {
    case 2:
      return TOSFamily::NT;
    case 1:
      return TOSFamily::Windows9x;
    case 0:
      return TOSFamily::Win32s;
    default:
      throw ESysInfo("Unrecognized operating system platform");
  }
}

bool IsServerSystem(const TWindowsFacts& f) {
  // Product type 1 is a workstation; domain controllers and other servers have different values
  // and all count as servers.
  if (f.extended) return f.product_type != 1;
  return !Cp1251EqualsNoCase(RegistryProductType(f), "WINNT");
}

// The names returned here are also keys: EditionText, HasSP6aHotfix and ServicePackText compare
// against them, so a changed spelling must be changed there as well.
std::string ReleaseName(const TWindowsFacts& f) {
  switch (OSFamily(f)) {
    case TOSFamily::NT:
      if (f.major == 3 || f.major == 4) return f.minor == 0 ? "Windows NT" : "";
      if (f.major == 5) {
        if (f.minor == 0) return "Windows 2000";
        if (f.minor == 1) return "Windows XP";
        if (f.minor == 2) {
          // Version 5.2 is shared by several products. R2 is settled first, then servers; a
          // workstation on x64 is the 64-bit Windows XP, and what remains takes the server name.
          if (f.server_r2) return "Windows Server 2003 R2";
          if (IsServerSystem(f)) return "Windows Server 2003";
          if (f.architecture == arch::kX64) return "Windows XP";
          return "Windows Server 2003";
        }
        return "";
      }
      if (f.major == 6 && f.minor == 0)
        return IsServerSystem(f) ? "Windows Server 2008" : "Windows Vista";
      if (f.major == 6 && f.minor == 1)
        return IsServerSystem(f) ? "Windows Server 2008 R2" : "Windows 7";
      // Newer versions end here, so 10.0 gives "Windows Version 10.0"; EditionText has no edition
      // for such a name and returns an empty text.
      return "Windows Version " + Version(f);
    case TOSFamily::Windows9x:
      if (f.major == 4 && f.minor == 0) return "Windows 95";
      if (f.major == 4 && f.minor == 10) return "Windows 98";
      if (f.major == 4 && f.minor == 90) return "Windows Me";
      return "";
    case TOSFamily::Win32s:
      return "";
  }
  return "";
}

std::string EditionText(const TWindowsFacts& f) {
  const std::string release = ReleaseName(f);
  if (release == "Windows NT") return NTEdition(f);
  if (release == "Windows 2000") {
    if (!IsServerSystem(f)) return "Professional";
    if (Has(f, suite::kDatacenter)) return "Datacenter Server";
    if (Has(f, suite::kEnterprise)) return "Advanced Server";
    return "Server";
  }
  // The special variants are tested before the general ones, so a tablet that also has the
  // kPersonal bit is reported as Tablet PC Edition.
  if (release == "Windows XP") {
    if (f.starter_edition) return "Starter Edition";
    if (f.tablet_pc) return "Tablet PC Edition";
    if (Has(f, suite::kEmbedded)) return "Embedded";
    // Version 5.2 must be asked for again here, because 5.1 bears the same release name.
    if (f.major == 5 && f.minor == 2 && !IsServerSystem(f) && f.architecture == arch::kX64)
      return "Professional x64 Edition";
    if (Has(f, suite::kPersonal)) return "Home Edition";
    return "Professional";
  }
  if (release == "Windows Server 2003" || release == "Windows Server 2003 R2")
    return Server2003Edition(f);
  if (release == "Windows Vista" || release == "Windows Server 2008" || release == "Windows 7" ||
      release == "Windows Server 2008 R2") {
    std::string edition(ProductName(f.product_info));
    if (f.architecture == arch::kX64) edition += " (64-bit)";
    return edition;
  }
  return "";
}

// Service Pack 6a reports itself as plain "Service Pack 6"; only the installed hotfix tells the
// two apart.
bool HasSP6aHotfix(const TWindowsFacts& f) {
  return ReleaseName(f) == "Windows NT" && f.major == 4 &&
         Cp1251EqualsNoCase(f.service_pack, "Service Pack 6") && f.hotfix_q246009;
}

// On NT the stored text passes through unchanged apart from the 6a case. On Windows 9x only its
// first letter matters: B or C on Windows 95 gives "OSR2", A on Windows 98 gives "SE", and other
// letters give nothing.
std::string ServicePackText(const TWindowsFacts& f) {
  switch (OSFamily(f)) {
    case TOSFamily::NT:
      return HasSP6aHotfix(f) ? "Service Pack 6a" : f.service_pack;
    case TOSFamily::Windows9x: {
      if (f.service_pack.empty()) return "";
      const char first = f.service_pack.front();
      const std::string release = ReleaseName(f);
      if (release == "Windows 95" && (first == 'B' || first == 'C' || first == 'b' || first == 'c'))
        return "OSR2";
      if (release == "Windows 98" && (first == 'A' || first == 'a')) return "SE";
      return "";
    }
    case TOSFamily::Win32s:
      return "";
  }
  return "";
}

// The view refers to a string literal and so stays valid after the call. A code that is not in the
// table gives an empty view, while code 0 has a name of its own.
std::string_view ProductName(uint32_t code) {
  for (const auto& [c, name] : kProducts)
    if (c == code) return name;
  return {};
}

// Add drops empty parts, so a missing service pack leaves no double space. Platform 2, version
// 5.1, product type 1, the kPersonal bit, "Service Pack 3" and build 2600 give "Windows XP Home
// Edition Service Pack 3 (Build 2600)". Windows 9x gets no edition or build, and Win32s gives an
// empty text.
std::string WindowsDescriptionText(const TWindowsFacts& f) {
  const TOSFamily family = OSFamily(f);
  std::string text = ReleaseName(f);
  if (family == TOSFamily::NT) {
    if (text == "Windows NT") Add(text, Version(f));
    Add(text, EditionText(f));
    Add(text, ServicePackText(f));
    Add(text, "(Build " + std::to_string(f.build) + ")");
  } else if (family == TOSFamily::Windows9x) {
    Add(text, ServicePackText(f));
  }
  return text;
}

}  // namespace lumotra
