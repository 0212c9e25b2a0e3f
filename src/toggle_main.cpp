// Flips the flag byte of the map in the working directory between on and off, says
// which way it went, and waits for Enter so that a double-clicked console stays readable.

#include "console.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "run.hpp"
#include "texts.hpp"

#include <utility>
#include <variant>

int main()
{
    using namespace quillmarsh;

    run::start run = run::begin();

    (void)console::say(texts::banner);

    std::variant<map_file, refused_map> opened = open_map(std::move(run.look), map_access::update);
    // Closed before the message, since a failed close can still undo a success.
    if (auto* map = std::get_if<map_file>(&opened))
        (void)console::say(texts::outcome(toggle_and_close(*map)));
    else
        (void)console::say(texts::refusal(std::get<refused_map>(opened).why));

    // Nobody can have been asked to press Enter if the prompt did not get out, if it
    // only went to the null device in place of a closed output or the map, where no
    // key can reach the program, or where it goes into a file or a device from a
    // console.
    if (console::prompt_can_be_seen(run.streams))
        run::prompt_and_wait();
    return 0;
}
