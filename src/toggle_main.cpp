// Flips the anti-fence-jump switch in the map in the working directory, says which
// way it went, and waits for Enter so that a double-clicked console stays readable.

#include "console.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "texts.hpp"

#include <optional>

int main()
{
    using namespace quillmarsh;

    // Before anything is printed or any file opened, so that the map can neither
    // become a console stream nor be one. If that cannot be made sure of, the map is
    // left alone.
    const console::standard_streams streams = console::hold_standard_streams();

    console::say(texts::banner);

    // Closed before the message, since a failed close can still undo a success.
    if (std::optional<map_file> map = console::open_map_or_say_why(streams, map_access::update))
        console::say(texts::outcome(toggle_and_close(*map)));

    // Nobody can have been asked to press Enter if the prompt did not get out, or if
    // it only went to the null device in place of a closed output or the map.
    if (console::say(texts::exit_prompt) && streams.output_shown)
        console::wait_for_key();
    return 0;
}
