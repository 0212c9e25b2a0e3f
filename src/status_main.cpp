// Says whether the flag byte of the map in the working directory is on or off, and
// changes nothing: the map is only ever opened for reading. The exit status answers
// too, for scripts: 0 on, 1 off, 2 when it cannot be told. Only a person at a
// console is asked to press Enter; a script gets its answer at once.

#include "console.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "texts.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace {

// Answers --help and --version, and refuses anything else, without a look at the
// map; returns the exit status. A text that nobody can get, as the output is or may
// be the map and was kept out, or as writing it failed, is no answer.
int answer_arguments(const quillmarsh::console::standard_streams& streams, int argc, char** argv)
{
    using namespace quillmarsh;
    const std::string_view first = argv[1];
    if (argc == 2 && (first == "--version" || console::asks_for_help(first))) {
        const std::string_view answer = first == "--version" ? texts::status_version : texts::status_usage;
        return streams.output_shown && console::say(answer) ? 0 : texts::cannot_tell;
    }
    const std::string complaint = argc == 2
                                      ? std::string(texts::status_unknown_argument).append(first).append("\n")
                                      : std::string(texts::status_too_many_arguments);
    if (console::say_to_errors(complaint))
        (void)console::say_to_errors(texts::status_usage);
    return texts::cannot_tell;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace quillmarsh;

    // The same guard as the toggle's: no text may land in the map, even though this
    // program writes nothing into it itself.
    map_look look = look_at_map(map_file_name);
    const console::standard_streams streams = console::hold_standard_streams(look.found);
    if (!streams.held)
        look = {};  // the map is then let go of, and not opened
    if (argc > 1)
        return answer_arguments(streams, argc, argv);

    int status = texts::cannot_tell;  // until the map has been opened and read
    std::string_view message;
    std::variant<map_file, map_refusal> opened = open_map(std::move(look), map_access::read_only);
    if (auto* map = std::get_if<map_file>(&opened)) {
        const record_state found = check_record(*map);
        (void)map->close();  // nothing was written, so a failed close loses nothing
        status = texts::exit_status(found);
        message = texts::state(found);
    } else {
        message = texts::refusal(std::get<map_refusal>(opened));
    }

    // The prompt and the wait are for a person at a console who can answer them, and
    // an empty line stands between the message and the prompt. Anywhere else, a
    // script's input is left alone, and the answer comes at once, with nothing after
    // its last line.
    if (!console::person_at_console()) {
        (void)console::say(texts::without_empty_line(message));
        return status;
    }
    if (console::say(message) && console::say(texts::prompt))
        console::wait_for_key();
    return status;
}
