#include "sysinfo/os_description.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sysinfo/os_windows_rules.h"

namespace lumotra {
namespace {

TWindowsFacts NT(int major, int minor, int build, const char* sp, int product_type = 1) {
  TWindowsFacts f;
  f.platform_id = 2;
  f.major = major, f.minor = minor, f.build = build;
  f.service_pack = sp;
  f.extended = true;
  f.product_type = product_type;
  return f;
}

TWindowsFacts Win9x(int minor, const char* sp) {
  TWindowsFacts f;
  f.platform_id = 1;
  f.major = 4, f.minor = minor, f.build = 950;
  f.service_pack = sp;
  return f;
}

template <typename Change>
TWindowsFacts With(TWindowsFacts f, Change change) {
  change(f);
  return f;
}

TEST(WindowsDescription, DescribesTheListedSystems) {
  struct Row {
    const char* what;
    TWindowsFacts facts;
    const char* expected;
  } rows[] = {
      {"XP SP3", NT(5, 1, 2600, "Service Pack 3"),
       "Windows XP Professional Service Pack 3 (Build 2600)"},
      {"7 Ultimate x64",
       With(NT(6, 1, 7601, "Service Pack 1"),
            [](auto& f) { f.architecture = arch::kX64, f.product_info = 1; }),
       "Windows 7 Ultimate Edition (64-bit) Service Pack 1 (Build 7601)"},
      {"6.2", NT(6, 2, 9200, ""), "Windows Version 6.2 (Build 9200)"},
      {"10.0 with a service pack", NT(10, 0, 19045, "Service Pack 1"),
       "Windows Version 10.0 Service Pack 1 (Build 19045)"},
      {"XP x64",
       With(NT(5, 2, 3790, "Service Pack 2"), [](auto& f) { f.architecture = arch::kX64; }),
       "Windows XP Professional x64 Edition Service Pack 2 (Build 3790)"},
      {"Itanium server, no bits",
       With(NT(5, 2, 3790, "Service Pack 1", 3), [](auto& f) { f.architecture = arch::kItanium; }),
       "Windows Server 2003 Service Pack 1 (Build 3790)"},
      {"Itanium datacenter",
       With(NT(5, 2, 3790, "", 3),
            [](auto& f) { f.architecture = arch::kItanium, f.suite_mask = suite::kDatacenter; }),
       "Windows Server 2003 Datacenter Edition for Itanium-based Systems (Build 3790)"},
      {"NT 4.0 LANMANNT",
       With(NT(4, 0, 1381, "Service Pack 5"),
            [](auto& f) { f.extended = false, f.registry_product_type = "LANMANNT"; }),
       "Windows NT 4.0 Server 4.0 Service Pack 5 (Build 1381)"},
      {"NT 4.0 winnt",
       With(NT(4, 0, 1381, ""),
            [](auto& f) { f.extended = false, f.registry_product_type = "winnt"; }),
       "Windows NT 4.0 WorkStation 4.0 (Build 1381)"},
      {"NT 4.0 unknown product type", With(NT(4, 0, 1381, ""), [](auto& f) { f.extended = false; }),
       "Windows NT 4.0  4.0 (Build 1381)"},
      {"NT 4.0 SP6 with the hotfix",
       With(NT(4, 0, 1381, "service pack 6"), [](auto& f) { f.hotfix_q246009 = true; }),
       "Windows NT 4.0 Workstation Service Pack 6a (Build 1381)"},
      {"NT 4.0 SP6 without the hotfix",
       With(NT(4, 0, 1381, "Service Pack 6", 3),
            [](auto& f) { f.suite_mask = suite::kEnterprise; }),
       "Windows NT 4.0 Enterprise Edition Service Pack 6 (Build 1381)"},
      {"NT 3.51: no release name", NT(3, 51, 1057, "Service Pack 5"),
       " Service Pack 5 (Build 1057)"},
      {"Windows 95 \" C\"", Win9x(0, " C"), "Windows 95"},
      {"Windows 95 \"C\"", Win9x(0, "C"), "Windows 95 OSR2"},
      {"Windows 95 \"b\"", Win9x(0, "b"), "Windows 95 OSR2"},
      {"Windows 98 \"A\"", Win9x(10, "A"), "Windows 98 SE"},
      {"Windows Me", Win9x(90, "X"), "Windows Me"},
      {"Windows 9x 4.3", Win9x(3, "C"), ""},
      {"Win32s", With(Win9x(0, "C"), [](auto& f) { f.platform_id = 0; }), ""},
      {"7 x64, unknown product code",
       With(NT(6, 1, 7601, "Service Pack 1"),
            [](auto& f) { f.architecture = arch::kX64, f.product_info = 99; }),
       "Windows 7  (64-bit) Service Pack 1 (Build 7601)"},
      {"Vista Home Premium",
       With(NT(6, 0, 6002, "Service Pack 2"), [](auto& f) { f.product_info = 3; }),
       "Windows Vista Home Premium Edition Service Pack 2 (Build 6002)"},
      {"2008 R2 Standard",
       With(NT(6, 1, 7600, "", 3),
            [](auto& f) { f.product_info = 7, f.architecture = arch::kX64; }),
       "Windows Server 2008 R2 Server Standard Edition (full installation) (64-bit) (Build 7600)"},
      {"2003 R2 x64 Enterprise",
       With(NT(5, 2, 3790, "Service Pack 2", 3),
            [](auto& f) {
              f.server_r2 = true, f.architecture = arch::kX64, f.suite_mask = suite::kEnterprise;
            }),
       "Windows Server 2003 R2 Enterprise x64 Edition Service Pack 2 (Build 3790)"},
      {"2003 Small Business",
       With(
           NT(5, 2, 3790, "", 2),
           [](auto& f) { f.suite_mask = suite::kSmallBusiness | suite::kSmallBusinessRestricted; }),
       "Windows Server 2003 Small Business Edition (Build 3790)"},
      {"2003 x86 workstation type (not x64): still a server name", NT(5, 2, 3790, ""),
       "Windows Server 2003 Standard Edition (Build 3790)"},
      {"XP Home", With(NT(5, 1, 2600, ""), [](auto& f) { f.suite_mask = suite::kPersonal; }),
       "Windows XP Home Edition (Build 2600)"},
      {"XP Starter beats Tablet",
       With(NT(5, 1, 2600, ""), [](auto& f) { f.starter_edition = f.tablet_pc = true; }),
       "Windows XP Starter Edition (Build 2600)"},
      {"2000 Advanced Server",
       With(NT(5, 0, 2195, "Service Pack 4", 3),
            [](auto& f) { f.suite_mask = suite::kEnterprise; }),
       "Windows 2000 Advanced Server Service Pack 4 (Build 2195)"},
      {"NT 5.3", NT(5, 3, 1, ""), " (Build 1)"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(WindowsDescriptionText(row.facts), row.expected) << row.what;
}

TEST(WindowsDescription, ErrorsForUnknownPlatformAndUnreadableRegistryValue) {
  TWindowsFacts f = NT(5, 1, 2600, "");
  f.platform_id = 3;
  EXPECT_THROW(OSFamily(f), ESysInfo);
  try {
    WindowsDescriptionText(f);
    FAIL();
  } catch (const ESysInfo& e) {
    EXPECT_STREQ(e.what(), "Unrecognized operating system platform");
  }
  f = NT(4, 0, 1381, "");
  f.extended = false;
  f.product_type_unsupported = true;
  try {
    WindowsDescriptionText(f);
    FAIL();
  } catch (const ESysInfo& e) {
    EXPECT_STREQ(e.what(), "Unsupported registry type");
  }
  f.extended = true;  // with the extended report the registry is not read
  EXPECT_EQ(WindowsDescriptionText(f), "Windows NT 4.0 Workstation (Build 1381)");
}

TEST(WindowsDescription, ProductTable) {
  EXPECT_EQ(ProductName(0), "An unknown product");
  EXPECT_EQ(ProductName(1), "Ultimate Edition");
  EXPECT_EQ(ProductName(35),
            "Windows Server 2008 without Hyper-V for Windows Essential Server Solutions");
  EXPECT_EQ(ProductName(0xABCDABCD), "Unlicensed product");
  EXPECT_EQ(ProductName(43), "");
  int listed = 0;
  for (uint32_t code = 0; code < 100; ++code) listed += !ProductName(code).empty();
  EXPECT_EQ(listed, 51);  // plus 0xABCDABCD
}

TEST(LinuxDescription, FromOsReleaseKernelAndMachine) {
  struct Row {
    const char* os_release;
    const char* expected;
  } rows[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64, x86_64"},
      {"NAME=Alpine\r\n", "Alpine, Linux 6.1.0-18-amd64, x86_64"},
      {"PRETTY_NAME='Single \\quoted'\n", "Single \\quoted, Linux 6.1.0-18-amd64, x86_64"},
      {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\", Linux 6.1.0-18-amd64, x86_64"},
      {"", "Linux, Linux 6.1.0-18-amd64, x86_64"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(LinuxDescriptionText(row.os_release, "6.1.0-18-amd64", "x86_64"), row.expected)
        << row.os_release;
}

TEST(LinuxDescription, ThisHost) {
  // Service mode is offered exactly where systemd is the init system: process 1.
  std::ifstream init("/proc/1/comm");
  std::string init_name;
  std::getline(init, init_name);
  EXPECT_EQ(IsNTFamily(), init_name == "systemd") << "process 1 is " << init_name;
  const std::string text = OSDescriptionText();
  EXPECT_NE(text.find(", Linux "), std::string::npos) << text;
}

}  // namespace
}  // namespace lumotra
