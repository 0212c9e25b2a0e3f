#pragma once

#include "fence_jump_record.hpp"

#include <string>
#include <string_view>

// Everything the programs print, in the order a run prints it. The toggle opens with
// the banner; the status and set programs print their one message alone, and have
// command lines of their own at the end.
namespace quillmarsh::texts {

inline constexpr std::string_view banner =
    "Quillmarsh (Revised) Anti-Fence-Jump Measures Toggle Program\n"
    "Version " QUILLMARSH_VERSION " - by Brennick (" QUILLMARSH_CONTACT ")\n"
    "If you experience difficulties running this program, please email me.\n"
    "\n";

inline constexpr std::string_view cannot_open =
    "Error: Could not open file.\n"
    "Make sure quillmarsh_r.bsp is in the same directory as this program.\n"
    "\n";

// A failed read is told the same way as a failed positioning, and as something
// other than a plain file in the map's place: either way the map's bytes could not
// be had.
inline constexpr std::string_view cannot_read =
    "Error: Could not read data from file.\n"
    "The BSP is either corrupt, truncated, or has been modified.\n"
    "\n";

// The signature is the only "checksum" there is: nothing is computed.
inline constexpr std::string_view signature_mismatch =
    "Error: Could not match file checksum.\n"
    "The BSP is either corrupt or has been modified.\n"
    "\n";

inline constexpr std::string_view cannot_modify =
    "Error: Could not modify data.\n"
    "The BSP is either corrupt or has been modified.\n"
    "\n";

inline constexpr std::string_view measures_on =
    "Anti-Fence-Jump measures are ON.\n"
    "\n";

inline constexpr std::string_view measures_off =
    "Anti-Fence-Jump measures are OFF.\n"
    "\n";

inline constexpr std::string_view disabled =
    "Anti-Fence-Jump measures have been DISABLED.\n"
    "\n";

inline constexpr std::string_view enabled =
    "Anti-Fence-Jump measures have been ENABLED.\n"
    "\n";

// The set program's, where the measures stood as asked and nothing was written.
inline constexpr std::string_view already_on =
    "Anti-Fence-Jump measures are already ON.\n"
    "\n";

inline constexpr std::string_view already_off =
    "Anti-Fence-Jump measures are already OFF.\n"
    "\n";

inline constexpr std::string_view cannot_write =
    "Error: Could not write data to file.\n"
    "The disk may be full, write-protected or failing.\n"
    "\n";

inline constexpr std::string_view prompt = "Press <Enter> to exit...\n";

// What the record holds, in words: the status program's message, and the toggle's
// wherever it wrote nothing. Where the state cannot be told, it says why.
constexpr std::string_view state(record_state found)
{
    switch (found) {
    case record_state::positioning_failed:
    case record_state::read_failed:
        return cannot_read;
    case record_state::signature_mismatch:
        return signature_mismatch;
    case record_state::flag_unrecognised:
        return cannot_modify;
    case record_state::measures_on:
        return measures_on;
    case record_state::measures_off:
        return measures_off;
    }
    return {};  // not reached: the switch covers every state, as -Wswitch checks
}

// The toggle's message for what it found and did.
constexpr std::string_view outcome(record_result result)
{
    switch (result.done) {
    case flip::not_tried:
        return state(result.found);
    case flip::turned_off:
        return disabled;
    case flip::turned_on:
        return enabled;
    case flip::write_failed:
        return cannot_write;
    }
    return {};  // not reached, as above
}

// The set program's message for what it found and did: the toggle's, but where the
// record was already as asked.
constexpr std::string_view set_outcome(record_result result, setting wanted)
{
    if (result.done == flip::not_tried && stands_as_asked(result, wanted))
        return wanted == setting::on ? already_on : already_off;
    return outcome(result);
}

// Why the map could not be had. Something other than a plain file in its place is
// never opened, and is told as a map whose bytes cannot be read.
constexpr std::string_view refusal(map_refusal why)
{
    switch (why) {
    case map_refusal::cannot_open:
    case map_refusal::folder:
    case map_refusal::replaced:
    case map_refusal::no_safe_output:
        return cannot_open;
    case map_refusal::not_a_plain_file:
        return cannot_read;
    }
    return {};  // not reached, as above
}

// The set program's, where the map's name no longer led to the file it read, and
// wrote if it had to, once it was done: the switch it found or set is in a file that
// the server will not load.
inline constexpr std::string_view replaced_during_run = "Error: The map was replaced or removed during the run.\n";

// The set program's, where that last look at the map's name failed: which file the
// name leads to, and so the switch, cannot be told.
inline constexpr std::string_view not_looked_at_again =
    "Error: Could not look at the map again at the end of the run.\n";

// The causes that are the program's to tell, not the system's, in the line that the
// set and status programs print after an error's first line.
inline constexpr std::string_view folder_in_place = "a folder, not a map";
inline constexpr std::string_view not_a_plain_file = "not a plain file (a FIFO, a socket or a device), so not opened";
inline constexpr std::string_view replaced_before_open = "no longer the file looked at when the run began";
inline constexpr std::string_view signature_differs = "the 29 bytes at offset 911329 are not the expected text";
inline constexpr std::string_view flag_neither = "the byte at offset 911358 is neither 0 nor 1";
inline constexpr std::string_view another_file_now = "now another file, which was not changed";
inline constexpr std::string_view no_safe_output =
    "not opened, as no safe place for the program's output could be had";

// Our cause for a refusal, or nothing where the system's words say it.
constexpr std::string_view cause(map_refusal why)
{
    switch (why) {
    case map_refusal::cannot_open:
        return {};
    case map_refusal::folder:
        return folder_in_place;
    case map_refusal::replaced:
        return replaced_before_open;
    case map_refusal::not_a_plain_file:
        return not_a_plain_file;
    case map_refusal::no_safe_output:
        return no_safe_output;
    }
    return {};  // not reached, as above
}

// Our cause for a record that is neither on nor off, or nothing where a failed call
// is the cause.
constexpr std::string_view cause(record_state found)
{
    switch (found) {
    case record_state::signature_mismatch:
        return signature_differs;
    case record_state::flag_unrecognised:
        return flag_neither;
    case record_state::positioning_failed:
    case record_state::read_failed:
    case record_state::measures_on:
    case record_state::measures_off:
        return {};
    }
    return {};  // not reached, as above
}

// The set and status programs' report of trouble, for standard error: the first line
// of the toggle's message for it, then the map's name and the cause, as the system
// gave it for the call that failed or in the program's own words.
inline std::string trouble(std::string_view message, std::string_view cause)
{
    std::string text(message.substr(0, message.find('\n') + 1));
    text.append(map_file_name).append(": ").append(cause).append("\n");
    return text;
}

// The trouble of a map that could not be had: the cause in our words, the system's
// for the call that failed, or both.
inline std::string trouble(const refused_map& refused)
{
    const std::string_view ours = cause(refused.why);
    if (ours.empty() || refused.failure.empty())
        return trouble(refusal(refused.why), ours.empty() ? std::string_view(refused.failure) : ours);
    return trouble(refusal(refused.why), std::string(ours).append(": ").append(refused.failure));
}

// The trouble of a record found neither on nor off: the cause in our words, or else
// `failure`, the system's for the read that failed.
inline std::string trouble(record_state found, std::string_view failure)
{
    const std::string_view ours = cause(found);
    return trouble(state(found), ours.empty() ? failure : ours);
}

// A message with the empty line at its end, which stands before the prompt, left off:
// the status and set programs' answer.
constexpr std::string_view without_empty_line(std::string_view message)
{
    return message.ends_with("\n\n") ? message.substr(0, message.size() - 1) : message;
}

// The status program's own command line: the toggle takes none, as every run of it
// flips the flag byte, whatever it is given.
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

inline constexpr std::string_view status_version = "quillmarsh-status " QUILLMARSH_VERSION "\n";

// The status program as a monitoring check: one line, "SERVICE STATUS: text", as the
// Nagios plugin guidelines give it.
inline constexpr std::string_view expect_option = "--expect";
inline constexpr std::string_view check_ok = "OK";
inline constexpr std::string_view check_critical = "CRITICAL";
inline constexpr std::string_view check_unknown = "UNKNOWN";
inline constexpr std::string_view expect_takes_on_or_off = "--expect takes one value, on or off";

inline std::string check_line(std::string_view status, std::string_view text)
{
    return std::string("ANTI-FENCE-JUMP ").append(status).append(": ").append(text).append("\n");
}

// The switch as the check tells it, found `as_expected` or the other way.
inline std::string check_text(record_state found, bool as_expected)
{
    const std::string_view is = found == record_state::measures_on ? "ON" : "OFF";
    const std::string_view other = found == record_state::measures_on ? "OFF" : "ON";
    std::string text = std::string("measures are ").append(is);
    return as_expected ? text.append(", as expected") : text.append(", expected ").append(other);
}

// Trouble of several lines as one, for a check's line: the lines joined by a space.
inline std::string one_line(std::string_view trouble)
{
    std::string line;
    for (const char c : trouble.substr(0, trouble.find_last_not_of('\n') + 1))
        line += c == '\n' ? ' ' : c;
    return line;
}

// Each is followed by the usage, on standard error. The first is followed by the
// argument, quoted where it is not printable UTF-8, and a newline first.
inline constexpr std::string_view status_unknown_argument = "quillmarsh-status: unknown argument: ";
inline constexpr std::string_view status_too_many_arguments = "quillmarsh-status: takes at most one argument\n";

// The set program's command line: exactly one of "on" and "off", with or without
// the dry run's option, or an option.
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

inline constexpr std::string_view dry_run_short = "-n";
inline constexpr std::string_view dry_run_long = "--dry-run";

// The dry run's answer where the switch would have to change.
inline constexpr std::string_view would_disable = "Anti-Fence-Jump measures would be DISABLED.\n";
inline constexpr std::string_view would_enable = "Anti-Fence-Jump measures would be ENABLED.\n";

inline constexpr std::string_view set_version = "quillmarsh-set " QUILLMARSH_VERSION "\n";

inline constexpr std::string_view set_unknown_argument = "quillmarsh-set: unknown argument: ";
inline constexpr std::string_view set_wrong_count = "quillmarsh-set: takes one argument, on or off\n";

}  // namespace quillmarsh::texts
