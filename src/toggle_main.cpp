// Flips the flag byte of the map in the working directory between on and off, says
// which way it went, and waits for Enter so that a double-clicked console stays readable.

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

    run::show(texts::banner);

    std::variant<map_file, refused_map> opened = open_map(std::move(run.look), map_access::update);
    // Closed before the message, since a failed close can still undo a success.
    if (auto* map = std::get_if<map_file>(&opened))
        run::show(texts::outcome(toggle_and_close(*map)));
    else
        run::show(texts::refusal(std::get<refused_map>(opened).why));

    return run::end_of_toggle(run);
}
