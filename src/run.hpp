#pragma once

#include "console.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"

#include <string>
#include <string_view>

// What the programs' runs share: the start, which looks at the map and holds the
// standard streams before anything is printed or opened; the answer to an option or
// the refusal of an argument; the read-only look at the record; and the end, with the
// prompt and the wait where each program has them. Every run starts with begin(); the
// toggle's ends with end_of_toggle(), a status or set run's with answer(), and the
// monitoring check's and an answered command line's with their own exit status.
namespace quillmarsh::run {

struct start {
    map_look look;  // barred, where the streams could not be held: the map is then left alone
    console::standard_streams streams;
};

// The look at the map and the hold on the standard streams, so that the map can
// neither become a console stream nor be one. Where that cannot be made sure of, the
// look is let go of, and the map is not opened.
start begin();

// A program's own command line, as its usage says it.
struct command_line {
    std::string_view usage;
    std::string_view version;
    std::string_view unknown_argument;  // followed by the argument and a newline
    std::string_view wrong_count;       // for a count of arguments that the program does not take
};

// Answers a command line of `argc` words that asks for no run, without a look at the
// map, and returns the exit status. A lone --help or --version (or the platform's
// own way to ask for help) gets its text; a text that nobody can get, as the output
// is or may be the map and was kept out, or as writing it failed, is no answer.
// Anything else is refused: what is wrong, then the usage, on standard error, with
// an argument that holds anything but printable UTF-8 quoted as a shell quotes it,
// so that it cannot drive the terminal. A window that Explorer opened would close
// with that on it: there the run waits for Enter first, after an empty line.
int answer_arguments(const start& run, const command_line& line, int argc, char** argv);

// `word` as it is shown in a message: as it is where it is printable UTF-8, else in
// the $'...' form of the shell, with each byte of what is not escaped; an empty
// word as ''.
std::string shown_argument(std::string_view word);

// What the record in the map that `look` saw holds, read through a read-only open
// that writes nothing, or why that cannot be told.
struct reading {
    record_state found;
    std::string trouble;  // as printed on standard error; empty where the record is on or off
};
reading read_record(const map_look& look);

// Prints `text` on standard output, for the toggle's run and the monitoring check;
// what did not get out is lost, and the run goes on all the same.
void show(std::string_view text);

// The end of the toggle's run: the prompt, and the wait for a key, only where the
// prompt can be seen from the console. Nobody can have been asked to press Enter if
// the prompt did not get out, if it only went to the null device in place of a
// closed output or the map, where no key can reach the program, or where it goes into
// a file or a device from a console. The toggle's exit status is always 0.
int end_of_toggle(const start& run);

// The end of a status or set run: `text` on standard output where it is the answer,
// on standard error where it is `trouble`. Only a run that Explorer started then
// asks for Enter, after an empty line, as its window would close with the text on it;
// anywhere else the run ends at once, and its input is left alone.
void answer(std::string_view text, bool trouble);

}  // namespace quillmarsh::run
