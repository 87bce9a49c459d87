// The operating-system description for start-up (is the service mode offered?)
// and the status pages. Facts are gathered once, on first use; any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace lumotra {

class ESysInfo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True where the service mode is offered: systemd is the init system.
bool IsNTFamily();

// One line in Windows-1251, for instance
// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64, x86_64".
std::string OSDescriptionText();

// The Linux description from the text of os-release, the kernel release and
// the machine architecture, in UTF-8 like its sources. Pure.
std::string LinuxDescriptionText(std::string_view os_release, std::string_view kernel_release,
                                 std::string_view machine);

}  // namespace lumotra
