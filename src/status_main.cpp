// Says which way the anti-fence-jump switch in the map in the working directory
// stands, and changes nothing: the map is only ever opened for reading. The exit
// status answers too, for scripts: 0 on, 1 off, 2 when it cannot be told. Only a
// person at a console is asked to press Enter; a script gets its answer at once.

#include "console.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "texts.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace {

// Answers --help and --version, and refuses anything else, without a look at the
// map; returns the exit status.
int answer_arguments(int argc, char** argv)
{
    using namespace quillmarsh;
    const std::string_view first = argv[1];
    if (argc == 2 && (first == "--help" || first == "--version"))
        return console::say(first == "--help" ? texts::status_usage : texts::status_version) ? 0 : texts::cannot_tell;
    const std::string complaint = argc == 2
                                      ? std::string(texts::status_unknown_argument).append(first).append("\n")
                                      : std::string(texts::status_too_many_arguments);
    (void)(console::say_to_errors(complaint) && console::say_to_errors(texts::status_usage));
    return texts::cannot_tell;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace quillmarsh;

    // The same guard as the toggle's: no text may land in the map, even though this
    // program writes nothing into it itself.
    const console::standard_streams streams = console::hold_standard_streams();
    console::ignore_signals();
    if (argc > 1)
        return answer_arguments(argc, argv);

    int status = texts::cannot_tell;  // until the map has been opened and read
    std::variant<map_file, map_refusal> opened =
        streams.map_may_be_opened ? open_map(map_file_name, map_access::read_only) : map_refusal::cannot_open;
    if (auto* map = std::get_if<map_file>(&opened)) {
        const record_state found = check_record(*map);
        (void)map->close();  // nothing was written, so a failed close loses nothing
        status = texts::exit_status(found);
        console::say(texts::state(found));
    } else {
        console::say(texts::refusal(std::get<map_refusal>(opened)));
    }

    if (console::output_at_console() && console::say(texts::exit_prompt))
        console::wait_for_key();
    return status;
}
