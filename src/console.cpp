#include "console.hpp"

#include "console_platform.hpp"

#include <algorithm>

namespace quillmarsh::console {

bool may_be_the_map(const file_identity& map, const file_identity& output)
{
    // A console, a terminal, a pipe or a device is no file that could be the map.
    if (map.kind == file_kind::nothing || output.kind == file_kind::other)
        return false;
    if (map.kind == file_kind::undescribed)
        return true;
    // Something that the system showed without saying which file it is, as Windows
    // shows a folder or a device by its attributes alone, is no file an output goes to.
    if (!map.id)
        return false;
    if (output.id)
        return *output.id == *map.id;
    // Only the size could be read: a file exactly as long as the map can only be the
    // map or a copy of it, and neither should get text. A log of any other length
    // still gets the output, and so does any file while the map is empty, as there
    // is nothing in it to protect.
    if (output.size)
        return map.size.value_or(0) != 0 && *output.size == *map.size;
    return true;
}

standard_streams hold_standard_streams(const file_identity& map)
{
    standard_streams streams;
    // In order, so that a closed stream is the lowest free number when the null
    // device is opened for it.
    for (const int stream : {standard_input, standard_output, standard_errors}) {
        const bool output = stream != standard_input;
        if (platform::is_closed(stream) || (output && may_be_the_map(map, platform::identify_output(stream)))) {
            if (stream == standard_output)
                streams.output_shown = false;
            if (!platform::put_null_device_on(stream, streams.failure))
                streams.safe = false;
        }
    }
    platform::ignore_signals();
    return streams;
}

bool prompt_can_be_seen(const standard_streams& streams)
{
    if (!streams.output_shown)
        return false;
    // Only a terminal has a foreground to be out of, and a person at it.
    if (!platform::is_console(standard_input))
        return true;
    return !platform::in_background(standard_input) && !platform::is_file_or_device(standard_output);
}

bool started_by_explorer() { return platform::parent_is_explorer(); }

bool asks_for_help(std::string_view argument)
{
    return argument == "-h" || argument == "--help" || platform::is_own_help_mark(argument);
}

bool is_word(std::string_view argument, std::string_view word)
{
    const auto small = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (!platform::words_in_any_case())
        return argument == word;
    return argument.size() == word.size() &&
           std::equal(argument.begin(), argument.end(), word.begin(), [&](char a, char w) { return small(a) == w; });
}

bool say(std::string_view text) { return platform::put(standard_output, text); }

bool say_to_errors(std::string_view text) { return platform::put(standard_errors, text); }

void wait_for_key() { platform::await_key(); }

}  // namespace quillmarsh::console
