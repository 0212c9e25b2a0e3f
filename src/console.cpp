#include "console.hpp"

#include "console_platform.hpp"
#include "texts.hpp"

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

namespace {

// Why the map is not to be opened, by the look at its name alone. A map that the
// system will not describe is left alone, and so is every file it might be. A FIFO, a
// socket or a device is not opened at all: an open would wake a program blocked at the
// other end of a FIFO, which would then lose what it writes.
std::optional<map_refusal> refusal_by_look(const map_identity& map)
{
    if (map.found == map_identity::lookup::unknown)
        return map_refusal::cannot_open;
    switch (map.is) {
    case map_identity::kind::plain_file:
        return std::nullopt;
    case map_identity::kind::other:
        return map_refusal::not_a_plain_file;
    case map_identity::kind::nothing:
    case map_identity::kind::folder:
        return map_refusal::cannot_open;
    }
    return map_refusal::cannot_open;  // not reached: the switch covers every kind
}

}  // namespace

standard_streams hold_standard_streams()
{
    standard_streams found;
    const map_identity map = platform::identify_map();
    found.map_refused = refusal_by_look(map);

    // In order, so that a closed stream is the lowest free number when the null
    // device is opened for it.
    for (const int stream : {standard_input, standard_output, standard_errors}) {
        const bool output = stream != standard_input;
        if (!platform::is_closed(stream) && !(output && may_be_the_map(map, platform::identify_output(stream))))
            continue;
        if (stream == standard_output)
            found.output_shown = false;
        if (!platform::put_null_device_on(stream))
            found.map_refused = map_refusal::cannot_open;
    }

    platform::ignore_signals();
    return found;
}

std::optional<map_file> open_map_or_say_why(const standard_streams& streams, map_access access)
{
    using opening = std::variant<map_file, map_refusal>;
    opening opened = streams.map_refused ? opening(*streams.map_refused) : open_map(map_file_name, access);
    if (auto* map = std::get_if<map_file>(&opened))
        return std::move(*map);
    (void)say(texts::refusal(std::get<map_refusal>(opened)));
    return std::nullopt;
}

bool person_at_console()
{
    return platform::is_console(standard_input) && platform::is_console(standard_output);
}

}  // namespace quillmarsh::console
