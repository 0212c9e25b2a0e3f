// Says whether the flag byte of the map in the working directory is on or off, and
// changes nothing: the map is only ever opened for reading. The answer goes to
// standard output, and why it cannot be told, with the system's reason, to standard
// error. The exit status answers too, for scripts: 0 on, 1 off, 2 when it cannot be
// told. Only a window that Explorer opened asks for Enter.

#include "exit_statuses.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "run.hpp"
#include "texts.hpp"

#include <string>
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
    std::string text;
    std::variant<map_file, refused_map> opened = open_map(std::move(run.look), map_access::read_only);
    if (auto* map = std::get_if<map_file>(&opened)) {
        const record_state found = check_record(*map);
        (void)map->close();  // nothing was written, so a failed close loses nothing
        status = exits::exit_status(found);
        const std::string_view cause = texts::cause(found);
        text = on_or_off(found) ? std::string(texts::without_empty_line(texts::state(found)))
                                : texts::trouble(texts::state(found), cause.empty() ? map->failure() : cause);
    } else if (const auto* refused = std::get_if<refused_map>(&opened)) {
        const std::string_view cause = texts::cause(refused->why);
        text = texts::trouble(texts::refusal(refused->why), cause.empty() ? refused->failure : cause);
    }

    run::answer(text, status == exits::cannot_tell);
    return status;
}
