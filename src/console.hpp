#pragma once

#include <string_view>

// What the run needs of the console around it: standard streams that are safe to
// print to, texts that get out, and a wait for a key. Each platform has a source of
// its own for these, and the build picks the one that fits.
namespace quillmarsh::console {

// What was found of the standard streams at the start.
struct standard_streams {
    bool map_may_be_opened = true;  // no stream is left closed, or is, or may be, the map
    bool output_shown = true;       // standard output goes where what is printed can be seen
};

// Makes sure that the standard streams are open and that neither output is the map,
// putting the null device where one is closed or is the map. An output that cannot
// be told apart from the map is taken for it. Called before anything is printed or
// opened: a file opened while a standard stream is closed would take its place, and
// what the program prints would go into the map; so it would with the output sent to
// the map by the shell (">>" or "1<>").
standard_streams hold_standard_streams();

// True if standard output is a terminal or a Windows console, where a person looks,
// rather than a pipe, a file or the null device.
bool output_at_console();

// A reader that has gone away, and a file-size limit below the flag byte, are failed
// output like a full disk: the run goes on and says so, instead of being killed.
void ignore_signals();

// Prints a text whole, waiting for a console that is not ready to take it, before
// the run goes on; false if it did not get out.
bool say(std::string_view text);

// The same for standard error.
bool say_to_errors(std::string_view text);

// Waits for the first character other than a zero byte, or the end of input. The
// rest of the line stays unread. At a terminal or a console, whatever else was typed
// is dropped, so that the shell does not take it for a command once the program has
// ended; input from a pipe or a file is left as it is for whatever reads it next.
void wait_for_key();

}  // namespace quillmarsh::console
