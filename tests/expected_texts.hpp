#pragma once

// What the programs print, as an operator reads it, written out here and not taken
// from the programs' sources, so that a wrong text fails. The banner, whose address
// is a build setting, is in program_test.hpp.

#include <string>
#include <string_view>

namespace quillmarsh::test {

inline constexpr std::string_view disabled = "Anti-Fence-Jump measures have been DISABLED.\n\n";
inline constexpr std::string_view enabled = "Anti-Fence-Jump measures have been ENABLED.\n\n";
inline constexpr std::string_view cannot_open =
    "Error: Could not open file.\n"
    "Make sure quillmarsh_r.bsp is in the same directory as this program.\n\n";
inline constexpr std::string_view cannot_read =
    "Error: Could not read data from file.\n"
    "The BSP is either corrupt, truncated, or has been modified.\n\n";
inline constexpr std::string_view signature_mismatch =
    "Error: Could not match file checksum.\n"
    "The BSP is either corrupt or has been modified.\n\n";
inline constexpr std::string_view cannot_modify =
    "Error: Could not modify data.\n"
    "The BSP is either corrupt or has been modified.\n\n";
inline constexpr std::string_view cannot_write =
    "Error: Could not write data to file.\n"
    "The disk may be full, write-protected or failing.\n\n";
inline constexpr std::string_view measures_on = "Anti-Fence-Jump measures are ON.\n\n";
inline constexpr std::string_view measures_off = "Anti-Fence-Jump measures are OFF.\n\n";
inline constexpr std::string_view already_on = "Anti-Fence-Jump measures are already ON.\n\n";
inline constexpr std::string_view already_off = "Anti-Fence-Jump measures are already OFF.\n\n";
inline constexpr std::string_view prompt = "Press <Enter> to exit...\n";

// The status program's exit statuses, as grep answers: yes, no, trouble.
inline constexpr int on = 0;
inline constexpr int off = 1;
inline constexpr int cannot_tell = 2;

// The status program's answer where no prompt follows it, as in a script: the
// message without the empty line that stands before a prompt.
inline std::string alone(std::string_view message)
{
    return std::string(message.ends_with("\n\n") ? message.substr(0, message.size() - 1) : message);
}
inline constexpr std::string_view status_usage =
    "usage: quillmarsh-status [--help | --version]\n"
    "Says whether the anti-fence-jump measures of quillmarsh_r.bsp, in the current\n"
    "folder, are on or off, and changes nothing. Where both its input and its output\n"
    "are a terminal or a Windows console, it then waits for Enter. On Windows, /?\n"
    "asks for this text too.\n"
    "Exit status: 0 on, 1 off, 2 when it cannot tell, and its message says why.\n";
inline constexpr std::string_view set_usage =
    "usage: quillmarsh-set on | off | --help | --version\n"
    "Puts the anti-fence-jump measures of quillmarsh_r.bsp, in the current folder,\n"
    "on or off, and writes the map only where they stand the other way. Where both\n"
    "its input and its output are a terminal or a Windows console, it then waits for\n"
    "Enter. On Windows, /? asks for this text too.\n"
    "Exit status: 0 once the measures stand as asked, 2 when they do not, and its\n"
    "message says why.\n";

}  // namespace quillmarsh::test
