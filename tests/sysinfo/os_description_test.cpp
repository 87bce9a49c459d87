/*
 * Checks the one-line system description built from os-release text, kernel release and machine,
 * first on fixed inputs and then on the running host.
 */
#include "sysinfo/os_description.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace lumotra {
namespace {

// PRETTY_NAME wins over NAME, and text with neither falls back to "Linux". A trailing carriage
// return is dropped; a backslash escapes a quote inside double quotes but stays literal inside
// single quotes.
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
  // Stays empty when the file cannot be opened, and the test then expects SystemdRunning to be
  // false.
  std::string init_name;
  std::getline(init, init_name);
  EXPECT_EQ(SystemdRunning(), init_name == "systemd") << "process 1 is " << init_name;
  const std::string text = OSDescriptionText();
  EXPECT_NE(text.find(", Linux "), std::string::npos) << text;
}

}  // namespace
}  // namespace lumotra
