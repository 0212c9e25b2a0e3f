#pragma once

#include "map_file.hpp"

#include <optional>
#include <string_view>

// What the run needs of the console around it: standard streams that are safe to
// print to, texts that get out, and a wait for a key. Each platform has a source of
// its own for these, and the build picks the one that fits.
namespace quillmarsh::console {

// What was found at the start, of the standard streams and of the map's name.
struct standard_streams {
    // Why the map is not to be opened at all: nothing under its name, or something
    // other than a plain file, or a stream that could not be made safe. Nothing when
    // it may be opened.
    std::optional<map_refusal> map_refused;
    bool output_shown = true;  // standard output goes where what is printed can be seen
};

// The start of both runs, before anything is printed or opened. Makes sure that the
// standard streams are open and that neither output is the map, putting the null
// device where one is closed or is the map; an output that cannot be told apart from
// the map is taken for it. A file opened while a standard stream is closed would take
// its place, and what the program prints would go into the map; so it would with the
// output sent to the map by the shell (">>" or "1<>"). A reader that has gone away,
// and a file-size limit below the flag byte, are then failed output like a full
// disk: the run goes on and says so, instead of being killed.
standard_streams hold_standard_streams();

// Opens the map for `access` where the start found that safe, or says why it is
// not to be had and returns nothing.
std::optional<map_file> open_map_or_say_why(const standard_streams& streams, map_access access);

// True if standard input and output are both a terminal or a Windows console, where
// a person types and looks, rather than a pipe, a file or the null device.
bool person_at_console();

// True for the argument by which this platform's users ask a program for its
// usage: "--help", and on Windows "/?" too.
bool asks_for_help(std::string_view argument);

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
