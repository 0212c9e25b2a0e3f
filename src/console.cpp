#include "console.hpp"

#include "console_platform.hpp"

namespace quillmarsh::console {

namespace {

constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_errors = 2;

}  // namespace

bool may_be_the_map(const map_identity& map, const output_identity& output)
{
    if (map.found == map_identity::lookup::absent || !output.may_be_a_file)
        return false;
    if (map.found == map_identity::lookup::unknown)
        return true;
    if (output.id)
        return *output.id == map.id;
    // Only the size could be read: a file exactly as long as the map can only be the
    // map or a copy of it, and neither should get text. A log of any other length
    // still gets the output, and so does any file while the map is empty, as there
    // is nothing in it to protect.
    if (output.size)
        return map.size != 0 && *output.size == map.size;
    return true;
}

standard_streams hold_standard_streams()
{
    standard_streams found;

    // A map that the system will not describe is left alone, and so is every file
    // it might be.
    const map_identity map = platform::identify_map();
    if (map.found == map_identity::lookup::unknown)
        found.map_may_be_opened = false;

    // In order, so that a closed stream is the lowest free number when the null
    // device is opened for it.
    for (const int stream : {standard_input, standard_output, standard_errors}) {
        const bool output = stream != standard_input;
        if (!platform::is_closed(stream) && !(output && may_be_the_map(map, platform::identify_output(stream))))
            continue;
        if (stream == standard_output)
            found.output_shown = false;
        if (!platform::put_null_device_on(stream))
            found.map_may_be_opened = false;
    }

    platform::streams_held();
    return found;
}

bool output_at_console() { return platform::is_console(standard_output); }

}  // namespace quillmarsh::console
