#pragma once

#include "file_identity.hpp"

#include <string>
#include <string_view>

// What the console layer asks of each platform: what the system says of each
// standard stream, and how a text is written, a key awaited and a parent told.
// Only console.cpp and the two platform sources include it; the programs use
// console.hpp.
namespace quillmarsh::console {

// The standard streams by their C runtime numbers, the same on every platform.
inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_errors = 2;

namespace platform {

bool is_closed(int stream);
bool is_console(int stream);  // a terminal, or a Windows console

// True for a file, or a device that is no console, such as the null device.
bool is_file_or_device(int stream);

// True for a terminal whose foreground is another process group.
bool in_background(int stream);

// What the system tells of the file that `stream` writes to.
file_identity identify_output(int stream);

// Puts the null device on `stream`. False if it cannot be had, with the system's
// words for why in `why_not`, and `stream` is then left closed: no output at all is
// better than output into the map.
bool put_null_device_on(int stream, std::string& why_not);

// Keeps a reader that has gone away, or a file-size limit, from killing the program,
// where the platform has such signals.
void ignore_signals();

// Writes a text whole to `stream`, waiting for a console that is not ready to take
// it; false if it did not get out.
bool put(int stream, std::string_view text);

// The wait of console::wait_for_key, as the platform's consoles, pipes and files
// have it.
void await_key();

// True where the parent's image is explorer.exe; never on a platform without it.
bool parent_is_explorer();

// True for the platform's own way, if any, to ask for the usage, beside "-h" and
// "--help".
bool is_own_help_mark(std::string_view argument);

// True where the platform's commands take their words in any case.
bool words_in_any_case();

}  // namespace platform

}  // namespace quillmarsh::console
