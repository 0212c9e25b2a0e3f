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
    "usage: quillmarsh-status [-h | --help | --version | --expect on|off]\n"
    "Says whether the anti-fence-jump measures of quillmarsh_r.bsp, in the current\n"
    "folder, are on or off, and changes nothing. The answer goes to standard output,\n"
    "and why it cannot tell to standard error. It waits for Enter only when Explorer\n"
    "started it, on Windows, where /? asks for this text too.\n"
    "Exit status: 0 on, 1 off, 2 when it cannot tell.\n"
    "With --expect, it is a monitoring check: one line, and 0 OK where the measures\n"
    "stand as expected, 2 CRITICAL where they do not, 3 UNKNOWN where it cannot\n"
    "tell or the command line is wrong.\n";
inline constexpr std::string_view set_usage =
    "usage: quillmarsh-set [-n | --dry-run] on | off | -h | --help | --version\n"
    "Puts the anti-fence-jump measures of quillmarsh_r.bsp, in the current folder,\n"
    "on or off, and writes the map only where they stand the other way. The answer\n"
    "goes to standard output, and why they do not stand as asked to standard error.\n"
    "With -n, it says what it would do, or why it could not, and writes nothing.\n"
    "It waits for Enter only when Explorer started it, on Windows, where /? asks for\n"
    "this text too.\n"
    "Exit status: 0 once the measures stand as asked, 2 when they do not; with -n,\n"
    "as the run without it would end.\n";

// The set program's dry run, where the switch would have to change.
inline constexpr std::string_view would_disable = "Anti-Fence-Jump measures would be DISABLED.\n";
inline constexpr std::string_view would_enable = "Anti-Fence-Jump measures would be ENABLED.\n";

// The set program's first line where the map's name no longer led to the file it
// wrote, once it was done.
inline constexpr std::string_view replaced_during_run = "Error: The map was replaced or removed during the run.\n";

// The causes that the set and status programs tell in their own words.
inline constexpr std::string_view folder_in_place = "a folder, not a map";
inline constexpr std::string_view not_a_plain_file = "not a plain file (a FIFO, a socket or a device), so not opened";
inline constexpr std::string_view signature_differs = "the 29 bytes at offset 911329 are not the expected text";
inline constexpr std::string_view flag_neither = "the byte at offset 911358 is neither 0 nor 1";
inline constexpr std::string_view another_file_now = "now another file, which was not changed";

// The set program's first line where its last look at the map's name failed.
inline constexpr std::string_view not_looked_at_again =
    "Error: Could not look at the map again at the end of the run.\n";

// What the set and status programs print on standard error where the switch cannot
// be told or set: the first line of the toggle's message, then the map's name and
// the cause.
inline std::string trouble(std::string_view message, std::string_view cause)
{
    return std::string(message.substr(0, message.find('\n') + 1)) + "quillmarsh_r.bsp: " + std::string(cause) + "\n";
}

}  // namespace quillmarsh::test
