// The operating-system description for start-up (is the service mode offered?)
// and the status pages. Facts are gathered once, on first use; any thread.
#pragma once

#include <string>
#include <string_view>

namespace lumotra {

// True where systemd is the init system (/run/systemd/system exists): the
// service mode is offered there.
bool SystemdRunning();

// One line in Windows-1251, for instance
// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64, x86_64".
std::string OSDescriptionText();

// The Linux description from the text of os-release, the kernel release and
// the machine architecture, in UTF-8 like its sources. Pure.
std::string LinuxDescriptionText(std::string_view os_release, std::string_view kernel_release,
                                 std::string_view machine);

}  // namespace lumotra
