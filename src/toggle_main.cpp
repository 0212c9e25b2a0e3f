// Flips the flag byte of the map in the working directory between on and off, says
// which way it went, and waits for Enter so that a double-clicked console stays readable.

#include "console.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "texts.hpp"

#include <utility>
#include <variant>

int main()
{
    using namespace quillmarsh;

    // The look at the map and the hold on the standard streams come before anything
    // is printed or opened, so that the map can neither become a console stream nor
    // be one. If that cannot be made sure of, the map is left alone.
    map_look look = look_at_map(map_file_name);
    const console::standard_streams streams = console::hold_standard_streams(look.found);
    if (!streams.held)
        look = {};  // the map is then let go of, and not opened

    (void)console::say(texts::banner);

    std::variant<map_file, map_refusal> opened = open_map(std::move(look), map_access::update);
    // Closed before the message, since a failed close can still undo a success.
    if (auto* map = std::get_if<map_file>(&opened))
        (void)console::say(texts::outcome(toggle_and_close(*map)));
    else
        (void)console::say(texts::refusal(std::get<map_refusal>(opened)));

    // Nobody can have been asked to press Enter if the prompt did not get out, if it
    // only went to the null device in place of a closed output or the map, or where
    // no key can reach the program.
    if (streams.output_shown && console::input_in_reach() && console::say(texts::prompt))
        console::wait_for_key();
    return 0;
}
