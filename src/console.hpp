#pragma once

#include "file_identity.hpp"

#include <string>
#include <string_view>

// What the runs need of the console around them: standard streams that are safe to
// print to, texts that get out, and a wait for a key. All of it is written once
// (console.cpp), over what each platform's source says of the system
// (console_platform.hpp).
namespace quillmarsh::console {

// What holding the standard streams found.
struct standard_streams {
    bool safe = true;          // none of them is, or may be, the map any longer
    bool output_shown = true;  // standard output goes where what is printed can be seen
    std::string failure;       // where they are not safe, the system's words for why
};

// True if `output` is the map, or may be: an output that cannot be told apart from
// the map is taken for it, as a false match costs only the output and a missed one
// puts text into the map.
bool may_be_the_map(const file_identity& map, const file_identity& output);

// The start of every run, after the look at the map and before anything is printed
// or opened. Makes sure that the standard streams are open and that neither output
// is the map, putting the null device where one is closed or is the map; an output
// that cannot be told apart from the map is taken for it. A file opened while a
// standard stream is closed would take its place, and what the program prints would
// go into the map; so it would with the output sent to the map by the shell (">>" or
// "1<>"). A reader that has gone away, and a file-size limit below the flag byte,
// are then failed output like a full disk: the run goes on and says so, instead of
// being killed. Where a stream cannot be made safe, the map must not be opened.
standard_streams hold_standard_streams(const file_identity& map);

// True where a prompt on standard output can be seen by whoever may answer it: the
// output got out, and where the input is a terminal or a console, a key pressed there
// can reach the program and the output is no file or device, as nobody at that
// console would see what is asked. A terminal whose foreground is another process
// group, as for a job in the background or one started by timeout, would stop the
// program at its first read. A pipe may still be shown, by tee or more; input that is
// no console may hold an answer, from a script.
bool prompt_can_be_seen(const standard_streams& streams);

// True where Explorer started the program, by a double-click or a shortcut: its
// parent's image is explorer.exe, as on Windows is the custom for telling a window
// that a person opened, and that closes with the program, from a Command Prompt, a
// batch file or a task scheduler. Never elsewhere: a terminal is always a shell's,
// or another program's.
bool started_by_explorer();

// True for the argument by which this platform's users ask a program for its
// usage: "-h" and "--help", and on Windows "/?" too.
bool asks_for_help(std::string_view argument);

// True where `argument` is `word`, a word of a command line in small letters, as
// this platform's users type it: exactly so on POSIX; in any case on Windows, whose
// commands take either.
bool is_word(std::string_view argument, std::string_view word);

// Prints a text whole, waiting for a console that is not ready to take it, before
// the run goes on; false if it did not get out.
bool say(std::string_view text);

// The same for standard error.
bool say_to_errors(std::string_view text);

// Waits for the first character other than a zero byte, or the end of input. From a
// pipe or a file, the rest of the line stays unread, for whatever reads it next. At a
// terminal or a console, whatever else was typed is dropped instead, so that the
// shell does not take it for a command once the program has ended.
void wait_for_key();

}  // namespace quillmarsh::console
