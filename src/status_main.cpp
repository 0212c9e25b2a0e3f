// Says whether the flag byte of the map in the working directory is on or off, and
// changes nothing: the map is only ever opened for reading. The exit status answers
// too, for scripts: 0 on, 1 off, 2 when it cannot be told. Only a person at a
// console is asked to press Enter; a script gets its answer at once.

#include "exit_statuses.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "run.hpp"
#include "texts.hpp"

#include <string_view>
#include <utility>
#include <variant>

int main(int argc, char** argv)
{
    using namespace quillmarsh;

    // The same guard as the toggle's: no text may land in the map, even though this
    // program writes nothing into it itself.
    run::start run = run::begin();
    if (argc > 1) {
        const run::command_line line{texts::status_usage, texts::status_version, texts::status_unknown_argument,
                                     texts::status_too_many_arguments};
        return run::answer_arguments(run, line, argc, argv);
    }

    int status = exits::cannot_tell;  // until the map has been opened and read
    std::string_view message;
    std::variant<map_file, map_refusal> opened = open_map(std::move(run.look), map_access::read_only);
    if (auto* map = std::get_if<map_file>(&opened)) {
        const record_state found = check_record(*map);
        (void)map->close();  // nothing was written, so a failed close loses nothing
        status = exits::exit_status(found);
        message = texts::state(found);
    } else {
        message = texts::refusal(std::get<map_refusal>(opened));
    }

    run::answer(message);
    return status;
}
