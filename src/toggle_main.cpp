// Flips the anti-fence-jump switch in the map in the working directory, says which
// way it went, and waits for Enter so that a double-clicked console stays readable.

#include "console.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "texts.hpp"

#include <variant>

int main()
{
    using namespace quillmarsh;

    // Before anything is printed or any file opened, so that the map can neither
    // become a console stream nor be one. If that cannot be made sure of, the map is
    // left alone.
    const console::standard_streams streams = console::hold_standard_streams();
    console::ignore_signals();

    console::say(texts::banner);

    std::variant<map_file, map_refusal> opened =
        streams.map_may_be_opened ? open_map(map_file_name, map_access::update) : map_refusal::cannot_open;
    if (auto* map = std::get_if<map_file>(&opened)) {
        // Closed before the message, since a failed close can still undo a success.
        console::say(texts::outcome(toggle_and_close(*map)));
    } else {
        console::say(texts::refusal(std::get<map_refusal>(opened)));
    }

    // Nobody can have been asked to press Enter if the prompt did not get out, or if
    // it only went to the null device in place of a closed output or the map.
    if (console::say(texts::exit_prompt) && streams.output_shown)
        console::wait_for_key();
    return 0;
}
