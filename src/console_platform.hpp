#pragma once

#include "file_identity.hpp"

// What the console layer asks of each platform to hold the standard streams, and the
// rule, the same everywhere, by which an output is taken for the map.
namespace quillmarsh::console {

// The standard streams by their C runtime numbers, the same on every platform.
inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_errors = 2;

// True if `output` is the map, or may be: an output that cannot be told apart from
// the map is taken for it, as a false match costs only the output and a missed one
// puts text into the map.
bool may_be_the_map(const file_identity& map, const file_identity& output);

namespace platform {

bool is_closed(int stream);
bool is_console(int stream);  // a terminal, or a Windows console

// True for a file, or a device that is no console, such as the null device.
bool is_file_or_device(int stream);

// True for a terminal whose foreground is another process group.
bool in_background(int stream);

// What the system tells of the file that `stream` writes to.
file_identity identify_output(int stream);

// Puts the null device on `stream`. False if it cannot be had, and `stream` is then
// left closed: no output at all is better than output into the map.
bool put_null_device_on(int stream);

// Keeps a reader that has gone away, or a file-size limit, from killing the program,
// where the platform has such signals.
void ignore_signals();

}  // namespace platform

}  // namespace quillmarsh::console
